#include "chat/werk.h"

#include "config/config.h"
#include "crypto/keccak.h"
#include "crypto/keccak_lanes.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <array>
#include <bit>
#include <cstring>
#include <exception>

namespace qm {

namespace {

constexpr std::uint64_t kStampLimit = 0x100000000ULL; // stamps stay below 2^32
constexpr std::uint64_t kStopCheckEvery = 1u << 12;

void checkBits(std::int64_t bits)
{
    if (bits < 1)
        throw ArgumentError(QStringLiteral("a threshold of zero is not a free lane but a hole"));
    if (bits > kMaxWerkBits)
        throw ArgumentError(werkTeVeel(QString::number(bits)));
}

// Exactly `size` bytes of hex after one optional "0x"; anything else raises ArgumentError `fout`.
Bytes hexVanLengte(const QString &text, qsizetype size, const QString &fout)
{
    const QStringView digits = withoutHexPrefix(text);
    if (digits.size() != 2 * size || !isHexDigits(digits))
        throw ArgumentError(fout);
    return hexToBytes(digits.toString());
}

Bytes senderBytes(const QString &sender)
{
    return hexVanLengte(sender, 20, QStringLiteral("a sender is twenty bytes"));
}

// The stamp workers: at most four at once, apart from the application's shared pool so that other
// background work neither waits for a long search nor slows it down.
QThreadPool *werkPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(int(kWerkWorkers));
        return p;
    }();
    return pool;
}

struct Klus {
    std::size_t position;
    WerkJob job;
};

struct KlussenUitkomst {
    std::vector<std::pair<std::size_t, Bytes>> stamped;
    std::exception_ptr error;
};

// One worker's entry: its jobs in order; the first failure ends the worker.
KlussenUitkomst _werkKlussen(const std::vector<Klus> &klussen, std::int64_t bits, const WerkStop &stop)
{
    KlussenUitkomst out;
    try {
        for (const Klus &k : klussen)
            out.stamped.emplace_back(k.position, metWerk(k.job.sender, k.job.nonce, k.job.payload, bits, stop));
    } catch (...) {
        out.error = std::current_exception();
    }
    return out;
}

} // namespace

QString werkTeVeel(const QString &bits)
{
    return QStringLiteral("the lane asks for %1 bits of work; a stamp is one of 2^32 values, enough for at most %2 "
                          "bits, so it is refused")
        .arg(bits)
        .arg(kMaxWerkBits);
}

int _nullen(ByteView hash)
{
    int n = 0;
    for (std::uint8_t b : hash) {
        if (b == 0) {
            n += 8;
            continue;
        }
        return n + std::countl_zero(b);
    }
    return n;
}

Bytes metAnker(ByteView payload, const QString &blockHash)
{
    const Bytes hash = hexVanLengte(blockHash, 32,
                                    QStringLiteral("no fresh block to anchor the stamp to -- is the chain reachable?"));
    return concat({payload, hash});
}

Bytes werkStempel(const QString &sender, std::uint64_t nonce, ByteView payload, std::int64_t bits, const WerkStop &stop)
{
    checkBits(bits);
    const int need = static_cast<int>(bits);
    const Bytes from = senderBytes(sender);

    // The preimage is sender(20) || nonce(8) || keccak256(payload)(32) || stamp(8); the stamp's
    // high half (bytes 60..63) stays zero and its low half is the counter the search runs through.
    std::array<std::uint8_t, 64> prefix{};
    std::memcpy(prefix.data(), from.data(), 20);
    for (int i = 0; i < 8; ++i)
        prefix[20 + i] = static_cast<std::uint8_t>(nonce >> (56 - 8 * i));
    const Hash256 payloadHash = keccak256Raw(payload);
    std::memcpy(prefix.data() + 28, payloadHash.data(), 32);
    const KeccakCounterHashes hashes(prefix);

    // Each call tries `lanes` stamps, s to s + lanes - 1, and the first of them that meets the bits
    // is taken: the smallest stamp, as one at a time would find it. lanes divides 2^32 and the
    // stop check's interval, so no call runs past the last stamp or over a check.
    const int lanes = keccakLanes(Config::current().keccakLanes);
    std::array<std::uint64_t, kKeccakMaxLanes> heads;
    for (std::uint64_t s = 0; s < kStampLimit; s += lanes) {
        if (s % kStopCheckEvery == 0 && stop.stopped())
            throw StampCancelled(QStringLiteral("the stamp search was stopped"));
        hashes.heads(lanes, static_cast<std::uint32_t>(s), heads.data());
        for (int i = 0; i < lanes; ++i) {
            // bits <= 32, so the first 8 bytes of the hash decide.
            if (std::countl_zero(heads[i]) >= need) {
                const std::uint64_t stamp = s + i;
                Bytes out(8, 0);
                for (int k = 0; k < 4; ++k)
                    out[4 + k] = static_cast<std::uint8_t>(stamp >> (24 - 8 * k));
                return out;
            }
        }
    }
    throw StampException(QStringLiteral("no stamp found — is the threshold impossibly high?"));
}

Bytes metWerk(const QString &sender, std::uint64_t nonce, ByteView payload, std::int64_t bits, const WerkStop &stop)
{
    Bytes stamp = werkStempel(sender, nonce, payload, bits, stop);
    return concat({payload, stamp});
}

std::size_t _werkWorkerOf(std::size_t job, std::size_t jobs)
{
    return job % std::min(jobs, kWerkWorkers);
}

QCoro::Task<Bytes> metWerkApart(QString sender, Bytes payload, std::int64_t bits, WerkStop stop)
{
    // The job list is built before the co_await: GCC 12 miscompiles braced lists inside one.
    std::vector<WerkJob> jobs;
    jobs.push_back(WerkJob{std::move(sender), 0, std::move(payload)});
    auto results = co_await metWerkBundelApart(std::move(jobs), bits, std::move(stop));
    co_return std::move(results.front());
}

QCoro::Task<std::vector<Bytes>> metWerkBundelApart(std::vector<WerkJob> jobs, std::int64_t bits, WerkStop stop)
{
    if (jobs.empty())
        co_return std::vector<Bytes>{};
    // Refused counts fail at once, before any worker starts.
    checkBits(bits);

    const std::size_t workers = std::min(jobs.size(), kWerkWorkers);
    std::vector<std::vector<Klus>> perWorker(workers);
    for (std::size_t i = 0; i < jobs.size(); ++i)
        perWorker[_werkWorkerOf(i, jobs.size())].push_back(Klus{i, std::move(jobs[i])});

    std::vector<QFuture<KlussenUitkomst>> running;
    running.reserve(workers);
    for (auto &klussen : perWorker) {
        // Each worker gets its own copy of its jobs; nothing is shared but the stop flag.
        running.push_back(QtConcurrent::run(werkPool(), [klussen = std::move(klussen), bits, stop] {
            return _werkKlussen(klussen, bits, stop);
        }));
    }

    std::vector<Bytes> results(jobs.size());
    std::exception_ptr firstError;
    for (auto &future : running) {
        KlussenUitkomst done = co_await future;
        if (done.error && !firstError)
            firstError = done.error;
        for (auto &[position, stamped] : done.stamped)
            results[position] = std::move(stamped);
    }
    if (firstError)
        std::rethrow_exception(firstError);
    co_return results;
}

} // namespace qm
