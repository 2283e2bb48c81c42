// Recognising stealth payments, as the stealth book's scan does on its worker thread: announcements
// per second on one core, next to libsecp256k1's bare ECDH measured in the same program, which is
// the limit (every announcement costs one point decoding and one multiplication by the view key;
// only about one in 256 passes the view tag and costs a second multiplication and a hash).
#include "crypto/stealth.h"
#include "crypto/wallet_key.h"
#include "wallet/stealth_book.h"

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_ecdh.h>

#include <vector>

namespace {

using qm::Bytes;
using qm::Json;
using qm::StealthKeys;
using qm::StealthPayment;

StealthKeys keysFor(int seed)
{
    // Fixed keys: benchmark runs stay comparable.
    Bytes spend(32, 0), view(32, 0);
    spend[31] = std::uint8_t(seed);
    spend[0] = 0x11;
    view[31] = std::uint8_t(seed + 1);
    view[0] = 0x22;
    return StealthKeys(qm::SecretBytes(spend), qm::SecretBytes(view));
}

std::string word(std::uint64_t n)
{
    const std::string hex = QString::number(n, 16).toStdString();
    return std::string(64 - hex.size(), '0') + hex;
}

// The log the own announcer writes for a payment.
Json logOf(const StealthPayment &p, std::uint64_t block)
{
    char tag[3];
    std::snprintf(tag, sizeof tag, "%02x", p.viewTag & 0xff);
    Json log = Json::object();
    log["topics"] = Json::array({qm::StealthAnnouncer::topic().toStdString(),
                                 "0x000000000000000000000000" + p.address.mid(2).toStdString()});
    log["data"] = "0x" + word(0x40) + tag + std::string(62, '0') + word(33) + qm::bytesToHexStd(p.ephemeral)
        + std::string(62, '0');
    log["blockNumber"] = "0x" + QString::number(block, 16).toStdString();
    return log;
}

// `n` announcements to strangers: what a scan mostly sees.
const std::vector<StealthPayment> &foreignPayments()
{
    static const std::vector<StealthPayment> payments = [] {
        std::vector<StealthPayment> out;
        const qm::MetaAddress stranger = keysFor(7).metaAddress();
        for (int i = 0; i < 1024; ++i)
            out.push_back(qm::createStealthPayment(stranger));
        return out;
    }();
    return payments;
}

const std::vector<Json> &foreignLogs()
{
    static const std::vector<Json> logs = [] {
        std::vector<Json> out;
        std::uint64_t block = 1;
        for (const StealthPayment &p : foreignPayments())
            out.push_back(logOf(p, block++));
        return out;
    }();
    return logs;
}

// The limit: one ECDH (decoded point times scalar, hashed) per announcement.
void BM_Secp256k1Ecdh(benchmark::State &state)
{
    const StealthKeys keys = keysFor(1);
    std::vector<secp256k1_pubkey> points(foreignPayments().size());
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!secp256k1_ec_pubkey_parse(qm::secp256k1Context(), &points[i], foreignPayments()[i].ephemeral.data(), 33))
            state.SkipWithError("an ephemeral key did not decode");
    unsigned char out[32];
    std::size_t i = 0;
    for (auto _ : state) {
        const int ok =
            secp256k1_ecdh(qm::secp256k1Context(), out, &points[i++ % points.size()], keys.view().data(), nullptr, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_Secp256k1Ecdh);

// recognise() on announcements that are not ours (the common case).
void BM_RecogniseForeign(benchmark::State &state)
{
    const StealthKeys keys = keysFor(1);
    const auto &payments = foreignPayments();
    std::size_t i = 0;
    for (auto _ : state) {
        const StealthPayment &p = payments[i++ % payments.size()];
        auto address = keys.recognise(p.ephemeral, p.viewTag);
        benchmark::DoNotOptimize(address);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_RecogniseForeign);

// recognise() on announcements that are ours: the view tag matches, so the full work is done.
void BM_RecogniseOwn(benchmark::State &state)
{
    const StealthKeys keys = keysFor(1);
    std::vector<StealthPayment> payments;
    for (int i = 0; i < 256; ++i)
        payments.push_back(qm::createStealthPayment(keys.metaAddress()));
    std::size_t i = 0;
    for (auto _ : state) {
        const StealthPayment &p = payments[i++ % payments.size()];
        auto address = keys.recognise(p.ephemeral, p.viewTag);
        benchmark::DoNotOptimize(address);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_RecogniseOwn);

// The scan's worker: 1024 log objects read and recognised per iteration.
void BM_ScanWorker1024Logs(benchmark::State &state)
{
    const StealthKeys keys = keysFor(1);
    const auto &logs = foreignLogs();
    for (auto _ : state) {
        auto matches = qm::StealthBook::_recogniseAll(logs, keys);
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(logs.size()));
}
BENCHMARK(BM_ScanWorker1024Logs)->Unit(benchmark::kMillisecond);

// Reading the logs alone, without the curve: the cost the JSON adds.
void BM_ReadAnnouncement(benchmark::State &state)
{
    const auto &logs = foreignLogs();
    std::size_t i = 0;
    for (auto _ : state) {
        auto hint = qm::StealthBook::_readAnnouncement(logs[i++ % logs.size()]);
        benchmark::DoNotOptimize(hint);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_ReadAnnouncement);

} // namespace

BENCHMARK_MAIN();
