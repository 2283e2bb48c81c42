#pragma once
// Proof-of-work stamps for the gas-free lane: when the chain asks for work, transaction data is
// payload || anchor (the latest block hash) || an 8-byte stamp whose preimage hash has the asked
// number of leading zero bits. The search runs in background workers, never on the UI thread.

#include "crypto/hex.h"

#include <QCoroTask>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace qm {

// A stamp search that cannot finish: the threshold was never met.
QM_DECLARE_ERROR(StampException);
// A stamp search stopped by its owner (the screen went away).
QM_DECLARE_ERROR(StampCancelled);

// The most leading zero bits a stamp may be asked for. The search runs through the 2^32 values of
// a stamp's low half (from a few minutes to half an hour on one core, by the Keccak path the
// processor has; it can be stopped): at 32 bits one stamp in that range is expected; a higher
// count would end more often than not in "no stamp found" after the whole range, so it is refused
// at once.
inline constexpr int kMaxWerkBits = 32;

// Why a count of work above kMaxWerkBits is refused, for the count as the lane wrote it.
QString werkTeVeel(const QString &bits);

// A shared stop flag: the owner of a search keeps a copy and calls stop() when it no longer wants
// the result; the workers check it and end with StampCancelled. Copies share one flag.
class WerkStop {
public:
    WerkStop() : _flag(std::make_shared<std::atomic<bool>>(false)) {}
    void stop() const { _flag->store(true, std::memory_order_relaxed); }
    bool stopped() const { return _flag->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> _flag;
};

// One stamp job: the sender's address text ("0x" optional), the stamp nonce and the payload.
struct WerkJob {
    QString sender;
    std::uint64_t nonce = 0;
    Bytes payload;
};

// payload || the 32 bytes of the block hash ("0x" optional); another size raises ArgumentError
// "no fresh block to anchor the stamp to -- is the chain reachable?".
Bytes metAnker(ByteView payload, const QString &blockHash);

// The smallest stamp s (8 bytes, big-endian, s < 2^32) whose preimage
// sender(20) || nonce(8) || keccak256(payload)(32) || s(8) hashes to at least `bits` leading zero
// bits. ArgumentError for bits below 1 or above kMaxWerkBits and for a sender that is not 20
// bytes; StampException when no s below 2^32 works; StampCancelled when `stop` is set. Hashes
// several stamps at once on the Keccak path of Config::keccakLanes (the widest by default).
Bytes werkStempel(const QString &sender, std::uint64_t nonce, ByteView payload, std::int64_t bits,
                  const WerkStop &stop = {});

// payload || werkStempel(...).
Bytes metWerk(const QString &sender, std::uint64_t nonce, ByteView payload, std::int64_t bits, const WerkStop &stop = {});

// metWerk with nonce 0 in one background worker.
QCoro::Task<Bytes> metWerkApart(QString sender, Bytes payload, std::int64_t bits, WerkStop stop = {});

// The stamped payloads of `jobs`, in job order, computed by min(jobs, 4) background workers (job i
// on worker i mod 4). When a worker fails the call fails, after every worker has finished.
QCoro::Task<std::vector<Bytes>> metWerkBundelApart(std::vector<WerkJob> jobs, std::int64_t bits, WerkStop stop = {});

// The most workers one batch starts.
inline constexpr std::size_t kWerkWorkers = 4;

// Which worker takes job i of n jobs (i mod min(n, 4)); exposed for tests.
std::size_t _werkWorkerOf(std::size_t job, std::size_t jobs);

// The number of leading zero bits of a hash: 8 for each zero byte, then those of the first other.
int _nullen(ByteView hash);

} // namespace qm
