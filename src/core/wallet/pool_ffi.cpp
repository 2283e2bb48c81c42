/*
 * Opens the native pool library, checks that it has the expected shape and turns each operation
 * into a call on raw memory. instance() comes first: it finds the path, loads, checks the shape
 * and keeps the one object; bind() then looks up the other functions, each when it is first
 * needed. Operations check their arguments, lay blindings and values out flat, and turn non-zero
 * codes into exceptions. Deposits, transfers and withdrawal proofs go through buildSized(), which
 * calls the library twice. The instance and the last load failure are globals without a lock, so
 * callers must stay on one thread.
 */
#include "wallet/pool_ffi.h"

#include "config/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <functional>

namespace qm {

namespace {

using AbiFn = std::int32_t (*)();
using NewBlindingFn = std::int32_t (*)(std::uint8_t *);
using CommitFn = std::int32_t (*)(std::uint64_t, const std::uint8_t *, std::uint8_t *);
using BalancingFn = std::int32_t (*)(const std::uint8_t *, std::intptr_t, const std::uint8_t *, std::intptr_t,
                                     std::uint8_t *);
using DepositFn = std::int32_t (*)(std::uint64_t, const std::uint64_t *, const std::uint8_t *, std::intptr_t,
                                   std::uint8_t *, std::intptr_t, std::intptr_t *);
using TransferFn = std::int32_t (*)(const std::uint64_t *, const std::uint8_t *, std::intptr_t, const std::uint64_t *,
                                    const std::uint8_t *, std::intptr_t, std::uint64_t, std::uint8_t *, std::intptr_t,
                                    std::intptr_t *);
using WithdrawFn = std::int32_t (*)(const std::uint64_t *, const std::uint8_t *, std::intptr_t, const std::uint8_t *,
                                    std::uint64_t, std::uint64_t, std::uint8_t *, std::intptr_t, std::intptr_t *);

// Gets a text of its own only where the caller of buildSized() supplies one; elsewhere it is
// reported as a plain code.
constexpr std::int32_t kUnbalanced = -2;
// The expected answer to a size query, which offers no room at all; after the real build it counts
// as a failure.
constexpr std::int32_t kTooSmall = -4;
// No body of the pool comes near this; a larger request is a faulty library.
constexpr std::intptr_t kMaxResult = 1 << 20;

// Set only after the shape check has passed, so a non-null instance can be called without checking
// again.
std::unique_ptr<PoolNative> g_instance;
std::optional<QString> g_laadFout;

// Zero-filled memory handed to the library; wiped before it is freed (it may hold blindings).
class NativeBuffer {
public:
    // A size of 0 still allocates one byte, because data() of an empty vector may be null and the
    // library should get a real pointer.
    explicit NativeBuffer(std::size_t size) : _bytes(size == 0 ? 1 : size, 0) {}
    ~NativeBuffer() { wipe(_bytes.data(), _bytes.size()); }
    // Moving lets blindingsBuffer() return its buffer: the allocation changes hands and the
    // emptied source has nothing left to wipe. Copying is barred so that no second copy of the
    // secrets arises.
    NativeBuffer(NativeBuffer &&) noexcept = default;
    NativeBuffer(const NativeBuffer &) = delete;
    NativeBuffer &operator=(const NativeBuffer &) = delete;
    std::uint8_t *data() { return _bytes.data(); }

private:
    std::vector<std::uint8_t> _bytes;
};

// A list of values: 8 bytes each in the machine's byte order; an empty list still gets one cell.
class NativeValues {
public:
    explicit NativeValues(const std::vector<std::int64_t> &values) : _cells(values.empty() ? 1 : values.size(), 0)
    {
        // Values are converted bit for bit, without a range check on this side.
        for (std::size_t i = 0; i < values.size(); ++i)
            _cells[i] = std::uint64_t(values[i]);
    }
    const std::uint64_t *data() const { return _cells.data(); }

private:
    std::vector<std::uint64_t> _cells;
};

// Must run before a blinding is copied: the copies below take exactly 32 bytes whatever the view's
// real length is.
void checkBlinding(ByteView blinding)
{
    if (blinding.size() != 32)
        throw ArgumentError(QStringLiteral("a blinding factor is 32 bytes"));
}

// Blindings one after the other; an empty list still gets one zero byte.
NativeBuffer blindingsBuffer(const std::vector<SecretBytes> &blindings)
{
    // Blinding i starts at byte 32 * i, so two blindings fill 64 bytes and the second covers bytes
    // 32 to 63.
    NativeBuffer buffer(32 * blindings.size());
    for (std::size_t i = 0; i < blindings.size(); ++i) {
        checkBlinding(blindings[i].view());
        std::copy_n(blindings[i].data(), 32, buffer.data() + 32 * i);
    }
    return buffer;
}

// The library gets one count for both arrays. With 3 values and 2 blindings it would read 96 bytes
// from a buffer of 64, so unequal lists are refused before any buffer is made.
void checkPairs(const std::vector<SecretBytes> &blindings, const std::vector<std::int64_t> &values)
{
    if (blindings.size() != values.size())
        throw ArgumentError(QStringLiteral("every note needs one value and one blinding factor"));
}

// The text ends in an open bracket that is closed here: "balancing failed (" with code -4 gives
// "balancing failed (-4)".
QString codeText(const char *text, std::int32_t code)
{
    return QString::fromUtf8(text) + QString::number(code) + QLatin1Char(')');
}

// The size query, then the build into a buffer of exactly the size asked for.
Bytes buildSized(const std::function<std::int32_t(std::uint8_t *, std::intptr_t, std::intptr_t *)> &call,
                 const char *generalText, std::optional<QString> unbalancedText)
{
    std::intptr_t written = 0;
    // No buffer and a capacity of 0: the library can only report the size it needs through
    // `written`.
    std::int32_t code = call(nullptr, 0, &written);
    // Tested before the general check, which would otherwise turn an imbalance into a bare number.
    if (code == kUnbalanced && unbalancedText)
        throw PoolException(*unbalancedText);
    if (code != 0 && code != kTooSmall)
        throw PoolException(codeText(generalText, code));
    // Checked before allocating: a negative size would become a huge one in the cast to size_t,
    // and anything above 1,048,576 bytes is refused.
    if (written < 0 || written > kMaxResult)
        throw PoolException(QStringLiteral("the pool library asked for a buffer of %1 bytes").arg(qint64(written)));

    // Kept apart because the second call overwrites `written`; the check afterwards needs the size
    // that was really allocated.
    const std::intptr_t capacity = written;
    NativeBuffer out{std::size_t(capacity)};
    code = call(out.data(), capacity, &written);
    if (code != 0)
        throw PoolException(codeText(generalText, code));
    // A library that claims more than the buffer holds would make us read past it.
    if (written < 0 || written > capacity)
        throw PoolException(QStringLiteral("the pool library reported %1 bytes written into a buffer of %2")
                                .arg(qint64(written))
                                .arg(qint64(capacity)));
    // The result may be shorter than the buffer; only the bytes reported as written are returned.
    return Bytes(out.data(), out.data() + written);
}

} // namespace

QString PoolNative::bestandsnaam()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("qm_pool_ffi.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libqm_pool_ffi.dylib");
#else
    return QStringLiteral("libqm_pool_ffi.so");
#endif
}

QString PoolNative::pad()
{
    // An absolute setting is used as it is. A relative one is resolved against the executable's
    // folder, not the working directory: "test/pool.so" with the app in /opt/app gives
    // /opt/app/test/pool.so. An empty setting falls back to the platform's file name.
    const QString setting = Config::current().poolLibrary;
    if (!setting.isEmpty() && QDir::isAbsolutePath(setting))
        return QDir::cleanPath(setting);
    // Qt knows the executable's folder only once an application object exists. The empty path
    // returned here makes instance() report a failure, and a later call can still succeed.
    if (!QCoreApplication::instance())
        return {};
    const QDir folder(QCoreApplication::applicationDirPath());
    return QDir::cleanPath(folder.absoluteFilePath(setting.isEmpty() ? bestandsnaam() : setting));
}

PoolNative *PoolNative::instance()
{
    // Once loaded, the path is not read again, so a changed setting has no effect until _vergeet()
    // is called.
    if (g_instance)
        return g_instance.get();
    const QString path = pad();
    // A path that is not absolute must not reach QLibrary, which would let the platform search its
    // own folders for it.
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        g_laadFout = QStringLiteral("the pool library is looked for next to the app, and the app's folder is not known");
        return nullptr;
    }
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load()) {
        g_laadFout = library->errorString();
        return nullptr;
    }
    // Looked up before anything else, since the signatures declared above hold only for a library
    // of the right shape. This function takes no arguments, so it can be called before the shape
    // is known.
    const auto abi = reinterpret_cast<AbiFn>(library->resolve("qm_pool_abi"));
    if (!abi) {
        g_laadFout = QStringLiteral("the pool library next to the app is older than the app (it does not know "
                                    "qm_pool_abi; expected 3). Run build_pool_lib.ps1 again.");
        // A refused library is released again, so that a rebuilt file can be picked up by the next
        // attempt. QLibrary's destructor alone would leave it loaded.
        library->unload();
        return nullptr;
    }
    const std::int32_t shape = abi();
    if (shape != kShape) {
        g_laadFout = QStringLiteral("the pool library next to the app has shape ") + QString::number(shape)
            + QStringLiteral(", this app needs ") + QString::number(kShape) + QStringLiteral(". Run build_pool_lib.ps1 again.");
        library->unload();
        return nullptr;
    }
    // The constructor is private, which rules out make_unique; ownership of the open library moves
    // into the instance.
    g_instance.reset(new PoolNative(std::move(library)));
    g_laadFout.reset();
    return g_instance.get();
}

const std::optional<QString> &PoolNative::laadFout()
{
    return g_laadFout;
}

// Pointers obtained from instance() dangle after this, so they must be fetched again.
void PoolNative::_vergeet()
{
    g_instance.reset();
    g_laadFout.reset();
}

// None stands only for a library that cannot be loaded. A wrong blinding size or a refusal by the
// library still throws, as in commit().
std::optional<Bytes> PoolNative::commitMetGeladen(std::int64_t value, ByteView blinding)
{
    PoolNative *native = instance();
    if (!native)
        return std::nullopt;
    return native->commit(value, blinding);
}

PoolNative::PoolNative(std::unique_ptr<QLibrary> library) : _library(std::move(library)) {}

// The library stays mapped: nothing may call into an unloaded library.
PoolNative::~PoolNative() = default;

// The result has a generic type and each caller casts it to the alias of its operation. The
// compiler cannot check that cast: alias, symbol name and library signature must be changed
// together.
PoolNative::Function PoolNative::bind(Function &slot, const char *name)
{
    // `slot` refers to one of the cached members. A failed lookup leaves it null, so the next call
    // tries again.
    if (!slot) {
        slot = _library->resolve(name);
        if (!slot) {
            // Qt's lookup text names the symbol on most platforms; where it does not, say it.
            QString text = _library->errorString();
            if (!text.contains(QLatin1String(name)))
                text = QStringLiteral("Cannot resolve symbol \"%1\" in %2: %3")
                           .arg(QLatin1String(name), _library->fileName(), text);
            throw PoolException(text);
        }
    }
    return slot;
}

SecretBytes PoolNative::newBlinding()
{
    const auto fn = reinterpret_cast<NewBlindingFn>(bind(_newBlinding, "qm_pool_new_blinding"));
    NativeBuffer out(32);
    if (fn(out.data()) != 0)
        throw PoolException(QStringLiteral("could not draw a blinding factor"));
    // The secret is copied into SecretBytes before `out` goes out of scope and is wiped.
    return SecretBytes(ByteView(out.data(), 32));
}

Bytes PoolNative::commit(std::int64_t value, ByteView blinding)
{
    // Comes before the lookup, so a wrong size gives an ArgumentError even when the library lacks
    // the function.
    checkBlinding(blinding);
    const auto fn = reinterpret_cast<CommitFn>(bind(_commit, "qm_pool_commit"));
    NativeBuffer in(32);
    std::copy_n(blinding.data(), 32, in.data());
    NativeBuffer out(32);
    if (fn(std::uint64_t(value), in.data(), out.data()) != 0)
        throw PoolException(QStringLiteral("that blinding factor is not usable"));
    return Bytes(out.data(), out.data() + 32);
}

SecretBytes PoolNative::balancingBlinding(const std::vector<SecretBytes> &ins, const std::vector<SecretBytes> &outs)
{
    const auto fn = reinterpret_cast<BalancingFn>(bind(_balancing, "qm_pool_balancing"));
    NativeBuffer inBuffer = blindingsBuffer(ins);
    NativeBuffer outBuffer = blindingsBuffer(outs);
    NativeBuffer result(32);
    // The two counts are independent. An empty list is passed as a count of 0 with a valid
    // pointer, thanks to the one-byte minimum of NativeBuffer.
    const std::int32_t code = fn(inBuffer.data(), std::intptr_t(ins.size()), outBuffer.data(),
                                 std::intptr_t(outs.size()), result.data());
    if (code != 0)
        throw PoolException(codeText("balancing failed (", code));
    return SecretBytes(ByteView(result.data(), 32));
}

Bytes PoolNative::buildDeposit(const std::vector<SecretBytes> &blindings, const std::vector<std::int64_t> &values,
                               std::int64_t amount)
{
    checkPairs(blindings, values);
    const auto fn = reinterpret_cast<DepositFn>(bind(_buildDeposit, "qm_pool_build_deposit"));
    NativeBuffer blindingCells = blindingsBuffer(blindings);
    const NativeValues valueCells(values);
    const auto count = std::intptr_t(values.size());
    // buildSized() runs the lambda twice before it returns, so capturing the local buffers by
    // reference is sound; both calls see the same inputs.
    return buildSized(
        [&](std::uint8_t *out, std::intptr_t capacity, std::intptr_t *written) {
            return fn(std::uint64_t(amount), valueCells.data(), blindingCells.data(), count, out, capacity, written);
        },
        "could not build the deposit (",
        QStringLiteral("the notes do not add up to the amount, or their blindings cancel out"));
}

Bytes PoolNative::buildTransfer(std::int64_t fee, const std::vector<SecretBytes> &inBlindings,
                                const std::vector<std::int64_t> &inValues, const std::vector<SecretBytes> &outBlindings,
                                const std::vector<std::int64_t> &outValues)
{
    // Each side must pair up by itself; the number of inputs may differ from the number of
    // outputs.
    checkPairs(inBlindings, inValues);
    checkPairs(outBlindings, outValues);
    const auto fn = reinterpret_cast<TransferFn>(bind(_build, "qm_pool_build_transfer"));
    NativeBuffer inCells = blindingsBuffer(inBlindings);
    NativeBuffer outCells = blindingsBuffer(outBlindings);
    const NativeValues inValueCells(inValues);
    const NativeValues outValueCells(outValues);
    return buildSized(
        [&](std::uint8_t *out, std::intptr_t capacity, std::intptr_t *written) {
            return fn(inValueCells.data(), inCells.data(), std::intptr_t(inValues.size()), outValueCells.data(),
                      outCells.data(), std::intptr_t(outValues.size()), std::uint64_t(fee), out, capacity, written);
        },
        "could not build the proof (",
        QStringLiteral("what goes in is not what comes out — the amounts do not balance"));
}

Bytes PoolNative::buildWithdrawProof(std::int64_t amount, const std::vector<SecretBytes> &blindings,
                                     const std::vector<std::int64_t> &values, std::int64_t fee, const QString &address)
{
    checkPairs(blindings, values);
    // The payout goes exactly where the user said: "0x" and 40 hex digits, nothing shorter or longer.
    static const QString kAddressText = QStringLiteral("a withdrawal address is 0x and 40 hex digits");
    // The prefix test is case-sensitive, so "0X" is refused. The length of 42 is 2 for the prefix
    // plus 40 digits, which decode to the 20 bytes copied below.
    if (!address.startsWith(QLatin1String("0x")) || address.size() != 42)
        throw ArgumentError(kAddressText);
    Bytes addressBytes;
    try {
        addressBytes = hexToBytes(address.mid(2));
    } catch (const FormatError &) {
        // A character that is not hex gets the same error as a wrong length, so callers handle one
        // exception type for a bad address.
        throw ArgumentError(kAddressText);
    }
    const auto fn = reinterpret_cast<WithdrawFn>(bind(_buildWithdrawProof, "qm_pool_build_withdraw_proof"));
    NativeBuffer blindingCells = blindingsBuffer(blindings);
    const NativeValues valueCells(values);
    NativeBuffer addressCell(20);
    std::copy_n(addressBytes.data(), 20, addressCell.data());
    const auto count = std::intptr_t(values.size());
    // Without a text for an imbalance, code -2 ends up in the general message: "could not build
    // the withdrawal proof (-2)".
    return buildSized(
        [&](std::uint8_t *out, std::intptr_t capacity, std::intptr_t *written) {
            return fn(valueCells.data(), blindingCells.data(), count, addressCell.data(), std::uint64_t(amount),
                      std::uint64_t(fee), out, capacity, written);
        },
        "could not build the withdrawal proof (", std::nullopt);
}

} // namespace qm
