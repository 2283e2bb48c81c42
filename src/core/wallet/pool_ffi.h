#pragma once
// PoolNative: the one binding to the native pool library (blindings, commitments, balancing and
// the proofs of deposits, transfers and withdrawals). The library sits in the executable's folder
// under its platform file name ("qm_pool_ffi.dll", "libqm_pool_ffi.so") and is opened by that
// absolute path, never through the platform's search order; Config::poolLibrary moves it (tests).
//
// Every call is synchronous on the calling thread (the event loop); the bodies are small. Each
// call copies its inputs into zero-filled buffers of its own and wipes and frees them afterwards,
// also when it fails.

#include "base/error.h"
#include "crypto/hex.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLibrary;

namespace qm {

// Every failure the library reports, with the operation's text.
QM_DECLARE_ERROR(PoolException);

class PoolNative {
public:
    // The library shape this system needs ("qm_pool_abi").
    static constexpr int kShape = 3;

    // The loaded library, or null with the reason in laadFout(). A failed load keeps nothing, so
    // every later call tries again; a successful one is kept for the life of the process.
    static PoolNative *instance();
    // The text of the last failed load; none after a success.
    static const std::optional<QString> &laadFout();
    // The platform's file name of the library.
    static QString bestandsnaam();
    // The absolute path instance() opens.
    static QString pad();
    // Tests: forgets the instance and the last failure, so the next access loads again.
    static void _vergeet();
    // commit() through the loaded library, none while it cannot be loaded: what a screen sets
    // PoolBook::committer to before it scans the pool.
    static std::optional<Bytes> commitMetGeladen(std::int64_t value, ByteView blinding);

    ~PoolNative();
    PoolNative(const PoolNative &) = delete;
    PoolNative &operator=(const PoolNative &) = delete;

    // A fresh random blinding. PoolException "could not draw a blinding factor".
    SecretBytes newBlinding();
    // The note's 32-byte commitment, the same for the same pair. PoolException "that blinding
    // factor is not usable"; ArgumentError for a blinding that is not 32 bytes.
    Bytes commit(std::int64_t value, ByteView blinding);
    // The blinding of one further output that balances `outs` against `ins`; the same inputs give
    // the same answer. PoolException "balancing failed (<code>)".
    SecretBytes balancingBlinding(const std::vector<SecretBytes> &ins, const std::vector<SecretBytes> &outs);

    // The deposit body for notes of these values and blindings that make up `amount`:
    // n, n commitments, two length-prefixed fields, 0.
    Bytes buildDeposit(const std::vector<SecretBytes> &blindings, const std::vector<std::int64_t> &values,
                       std::int64_t amount);
    // The transfer body spending the inputs into the outputs and the fee:
    // nIn, commitments, nOut, commitments, length-prefixed proof, 0.
    Bytes buildTransfer(std::int64_t fee, const std::vector<SecretBytes> &inBlindings,
                        const std::vector<std::int64_t> &inValues, const std::vector<SecretBytes> &outBlindings,
                        const std::vector<std::int64_t> &outValues);
    // The proof that the change notes, `amount` paid to `address` ("0x" and 40 hex digits) and the
    // fee are covered. ArgumentError for another address form.
    Bytes buildWithdrawProof(std::int64_t amount, const std::vector<SecretBytes> &blindings,
                             const std::vector<std::int64_t> &values, std::int64_t fee, const QString &address);

private:
    using Function = void (*)();
    explicit PoolNative(std::unique_ptr<QLibrary> library);
    // Looks a function up on its first use and keeps it; the platform's lookup error otherwise.
    Function bind(Function &slot, const char *name);

    std::unique_ptr<QLibrary> _library;
    Function _newBlinding = nullptr;
    Function _commit = nullptr;
    Function _balancing = nullptr;
    Function _build = nullptr;
    Function _buildWithdrawProof = nullptr;
    Function _buildDeposit = nullptr;
};

} // namespace qm
