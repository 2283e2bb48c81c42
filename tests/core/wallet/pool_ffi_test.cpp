// The pool binding against the real pool library of this build (commitments, balancing, bodies and
// their proofs, checked with the library's verifiers and an independent computation here) and
// against deliberately wrong libraries (shape, missing entry points, scripted answers).

#include "wallet/pool_ffi.h"

#include "config/config.h"
#include "crypto/wallet_key.h"
#include "wallet/pool_note.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <secp256k1.h>

#include <functional>

using namespace qm;

namespace {

// Runs the binding's PoolNative singleton against libraries chosen by path: a config override
// names the file, and the next instance() call loads it. The base fixture forgets the loaded
// instance before and after each test, so no test inherits another's library. ScriptedPoolTest
// layers a second override on top and opens the same fake itself, to set answers and read back
// what the binding passed. The tests on the real library compare its output with its own
// verifiers, with byte offsets in the bodies and with a commitment computed here through
// secp256k1.
Config withLibrary(const QString &path)
{
    Config c = Config::current();
    c.poolLibrary = path;
    return c;
}

// Each test starts without a loaded instance and with the real library of this build.
class PoolNativeTest : public ::testing::Test {
protected:
    // The override is a member, so it is in place before the body drops the old instance; the next
    // access then loads under the new path.
    PoolNativeTest() : _config(withLibrary(QStringLiteral(QM_POOL_LIB))) { PoolNative::_vergeet(); }
    ~PoolNativeTest() override { PoolNative::_vergeet(); }

    // Asks for the instance on every call, so a test that changes the override must first have the
    // old instance dropped or refused. A failed load becomes an exception carrying the loader's
    // text, which fails the test with a readable reason.
    PoolNative &pool()
    {
        PoolNative *p = PoolNative::instance();
        if (!p)
            throw std::runtime_error(PoolNative::laadFout().value_or(QString()).toStdString());
        return *p;
    }

private:
    Config::Override _config;
};

// ---------------------------------------------------------------------------------------------
// The real library: its verifiers and the full commitment point.

struct Verifiers {
    using Deposit = std::int32_t (*)(const std::uint8_t *, std::intptr_t, std::uint64_t);
    using Transfer = std::int32_t (*)(const std::uint8_t *, std::intptr_t, std::uint64_t);
    using Withdraw = std::int32_t (*)(const std::uint8_t *, std::intptr_t, const std::uint8_t *, std::intptr_t,
                                      const std::uint8_t *, std::intptr_t, const std::uint8_t *, std::uint64_t,
                                      std::uint64_t);
    using Point = std::int32_t (*)(std::uint64_t, const std::uint8_t *, std::uint8_t *);

    // resolve() loads the file on first use, so a missing library and a missing function both end
    // in the check below with Qt's error text.
    Verifiers() : library(QStringLiteral(QM_POOL_LIB))
    {
        deposit = reinterpret_cast<Deposit>(library.resolve("qm_pool_verify_deposit"));
        transfer = reinterpret_cast<Transfer>(library.resolve("qm_pool_verify_transfer"));
        withdraw = reinterpret_cast<Withdraw>(library.resolve("qm_pool_verify_withdraw"));
        point = reinterpret_cast<Point>(library.resolve("qm_pool_commit_point"));
        if (!deposit || !transfer || !withdraw || !point)
            throw std::runtime_error(library.errorString().toStdString());
    }

    // Gives the full 33-byte compressed point, where commit() gives 32 bytes.
    Bytes pointOf(std::uint64_t value, ByteView blinding)
    {
        Bytes out(33);
        if (point(value, blinding.data(), out.data()) != 0)
            throw std::runtime_error("no point");
        return out;
    }

    QLibrary library;
    Deposit deposit = nullptr;
    Transfer transfer = nullptr;
    Withdraw withdraw = nullptr;
    Point point = nullptr;
};

// Loaded on first use and shared by the tests after that. If the constructor throws, the static
// stays unset and the next call tries again.
Verifiers &verifiers()
{
    static Verifiers v;
    return v;
}

// An independent computation of value·H + blinding·G, with H found by try-and-increment from
// "quenmark/pool/H/v1": the 33-byte point.
Bytes independentCommitment(std::uint64_t value, ByteView blinding)
{
    const auto *ctx = secp256k1Context();
    secp256k1_pubkey h{};
    bool found = false;
    // Each counter value gives one candidate x. Many hashes are not the x of a curve point, so the
    // loop runs until the first one that parses; a later hit would be another H and another
    // commitment.
    for (int c = 0; c < 256 && !found; ++c) {
        const unsigned char counter = static_cast<unsigned char>(c);
        const std::string label = "quenmark/pool/H/v1";
        unsigned char x[33];
        // Prefix 0x02 picks the point with even y, which fixes one of the two points that share an
        // x.
        x[0] = 0x02;
        // The label is the tag and the single counter byte is the whole message.
        EXPECT_TRUE(secp256k1_tagged_sha256(ctx, x + 1, reinterpret_cast<const unsigned char *>(label.data()),
                                            label.size(), &counter, 1));
        found = secp256k1_ec_pubkey_parse(ctx, &h, x, 33);
    }
    EXPECT_TRUE(found);
    // The scalar is the value as 32 bytes. secp256k1 refuses a zero tweak and a zero secret key,
    // so this helper works for non-zero values and blindings only.
    const Bytes v = padTo32(BigInt(value));
    secp256k1_pubkey vh = h, rg{};
    EXPECT_TRUE(secp256k1_ec_pubkey_tweak_mul(ctx, &vh, v.data()));
    EXPECT_TRUE(secp256k1_ec_pubkey_create(ctx, &rg, blinding.data()));
    const secp256k1_pubkey *both[2] = {&vh, &rg};
    secp256k1_pubkey sum{};
    EXPECT_TRUE(secp256k1_ec_pubkey_combine(ctx, &sum, both, 2));
    Bytes out(33);
    // Goes in as the buffer's capacity and comes back as the bytes written, so it has to start at
    // 33.
    size_t size = 33;
    secp256k1_ec_pubkey_serialize(ctx, out.data(), &size, &sum, SECP256K1_EC_COMPRESSED);
    return out;
}

// Reducing by the group order lets sums of blindings be compared as plain integers.
BigInt scalarOf(ByteView b)
{
    return bytesToBigInt(b) % secp256k1Order();
}

const QString kAddress = QStringLiteral("0x00112233445566778899aabbccddeeff00112233");

// Drops the "0x" and leaves the 20 raw bytes that the library receives.
Bytes addressBytes()
{
    return hexToBytes(kAddress.mid(2));
}

// Big-endian: bytes 0x01 0x2c give 300. The caller must make sure that at + 1 lies inside the
// buffer.
std::uint16_t u16At(const Bytes &b, std::size_t at)
{
    return std::uint16_t(b[at] << 8 | b[at + 1]);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(PoolNativeTest, TheLibrarySitsNextToTheExecutable)
{
    const QFileInfo built(QStringLiteral(QM_POOL_LIB));
    EXPECT_EQ(built.fileName(), PoolNative::bestandsnaam());
    // Canonical paths resolve links and dots, so two spellings of the same folder compare equal.
    EXPECT_EQ(QDir(built.absolutePath()).canonicalPath(), QDir(QStringLiteral(QM_POOL_APP_DIR)).canonicalPath());
}

TEST_F(PoolNativeTest, LoadsOnceAndKeepsTheInstance)
{
    PoolNative *first = PoolNative::instance();
    ASSERT_NE(first, nullptr) << PoolNative::laadFout().value_or(QString()).toStdString();
    EXPECT_FALSE(PoolNative::laadFout());
    // The same pointer shows that a second access does not load again.
    EXPECT_EQ(PoolNative::instance(), first);
    EXPECT_EQ(PoolNative::pad(), QFileInfo(QStringLiteral(QM_POOL_LIB)).absoluteFilePath());
}

TEST_F(PoolNativeTest, PathIsAlwaysAbsoluteInTheAppFolder)
{
    const QDir appDir(QCoreApplication::applicationDirPath());
    {
        // With no path set, the platform's file name in the application folder is used.
        Config::Override none(withLibrary(QString()));
        EXPECT_EQ(PoolNative::pad(), QDir::cleanPath(appDir.absoluteFilePath(PoolNative::bestandsnaam())));
    }
    {
        // A relative path is resolved against the application folder and not against the working
        // directory, which depends on how the program was started.
        Config::Override relative(withLibrary(QStringLiteral("sub/other.so")));
        EXPECT_EQ(PoolNative::pad(), QDir::cleanPath(appDir.absoluteFilePath(QStringLiteral("sub/other.so"))));
    }
}

TEST_F(PoolNativeTest, MissingLibraryLeavesThePlatformTextAndTriesAgain)
{
    // Declared before the override, so the folder outlives the configuration that points into it.
    QTemporaryDir dir;
    const QString path = dir.filePath(PoolNative::bestandsnaam());
    Config::Override missing(withLibrary(path));
    EXPECT_EQ(PoolNative::instance(), nullptr);
    ASSERT_TRUE(PoolNative::laadFout());
    // The text comes from the platform's loader, so only the path in it is checked and not the
    // wording.
    EXPECT_TRUE(PoolNative::laadFout()->contains(path)) << PoolNative::laadFout()->toStdString();

    // Nothing is kept: once the library is there, the next access loads it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QM_POOL_LIB), path));
    EXPECT_NE(PoolNative::instance(), nullptr);
    EXPECT_FALSE(PoolNative::laadFout());
}

TEST_F(PoolNativeTest, AnotherShapeIsRefusedWithItsNumber)
{
    {
        Config::Override shape2(withLibrary(QStringLiteral(QM_POOL_FAKE_SHAPE2)));
        EXPECT_EQ(PoolNative::instance(), nullptr);
        EXPECT_EQ(PoolNative::laadFout(), QStringLiteral("the pool library next to the app has shape 2, this app needs 3. "
                                                         "Run build_pool_lib.ps1 again."));
        // A second access must fail again: a refused library may not be kept as the instance.
        EXPECT_EQ(PoolNative::instance(), nullptr);
    }
    // The inner override has ended here, so the real library loads without an explicit forget, and
    // the earlier error text is gone.
    EXPECT_NE(PoolNative::instance(), nullptr);
    EXPECT_FALSE(PoolNative::laadFout());
}

TEST_F(PoolNativeTest, ALibraryWithoutTheShapeFunctionIsOlder)
{
    // The file loads but exports only a commit function, so the refusal comes from the failed
    // lookup of the shape function and needs its own text.
    Config::Override old(withLibrary(QStringLiteral(QM_POOL_FAKE_NOABI)));
    EXPECT_EQ(PoolNative::instance(), nullptr);
    EXPECT_EQ(PoolNative::laadFout(), QStringLiteral("the pool library next to the app is older than the app (it does "
                                                     "not know qm_pool_abi; expected 3). Run build_pool_lib.ps1 again."));
}

// ---------------------------------------------------------------------------------------------
// Buffers and the size-query-then-build protocol, against the scripted library

// The library's own struct, so in the global namespace as the C one is: called through a pointer
// whose type names a struct of another name, `fake_record` would be a call through a function type
// other than its own (undefined; UBSan's function check stops there).
struct FakeRecord {
    // Sizes and order must follow the C struct exactly. A field added on one side alone shifts the
    // ones after it, and the tests would read wrong values without any error.
    std::int32_t calls;
    std::int32_t queryOutWasNull;
    std::intptr_t queryCapacity;
    std::intptr_t buildCapacity;
    std::int32_t valuesNonNull, blindingsNonNull;
    std::intptr_t count, count2;
    std::uint64_t firstValue, amount, fee;
    std::uint8_t firstBlinding[32];
    std::uint8_t address[20];
};

namespace {

// The base constructor runs first with the real library's override, then this one puts the fake on
// top. Members are destroyed in reverse, so the fake's override ends before the base forgets the
// instance.
class ScriptedPoolTest : public PoolNativeTest {
protected:
    ScriptedPoolTest()
        : _fakeConfig(withLibrary(QStringLiteral(QM_POOL_FAKE_SCRIPTED))), _fake(QStringLiteral(QM_POOL_FAKE_SCRIPTED))
    {
        // Opening the same file as the binding yields the same loaded module, and so the same
        // globals; that is why a script set here steers the binding's calls.
        _script = reinterpret_cast<ScriptFn>(_fake.resolve("fake_script"));
        _record = reinterpret_cast<RecordFn>(_fake.resolve("fake_record"));
    }

    void script(std::int32_t queryCode, std::intptr_t querySize, std::int32_t buildCode, std::intptr_t written,
                std::int32_t plainCode = 0)
    {
        // A fatal assertion leaves only this helper, not the test that called it; it keeps a null
        // function pointer from being called.
        ASSERT_TRUE(_script && _record) << _fake.errorString().toStdString();
        _script(queryCode, querySize, buildCode, written, plainCode);
    }
    // Refers to the fake's live memory, so checks on one call must come before the next script(),
    // which zeroes it.
    const FakeRecord &record() { return *_record(); }

private:
    using ScriptFn = void (*)(std::int32_t, std::intptr_t, std::int32_t, std::intptr_t, std::int32_t);
    using RecordFn = const FakeRecord *(*)();
    Config::Override _fakeConfig;
    QLibrary _fake;
    ScriptFn _script = nullptr;
    RecordFn _record = nullptr;
};

const SecretBytes kBlindingA(Bytes(32, 0x11));
const SecretBytes kBlindingB(Bytes(32, 0x22));

} // namespace

TEST_F(ScriptedPoolTest, SizeQueryThenExactBuffer)
{
    // The query answers "too small" with 300 as the size; the build then succeeds but reports only
    // 280 bytes, so the result has to be cut to the written length.
    script(-4, 300, 0, 280);
    const Bytes body = pool().buildDeposit({kBlindingA}, {1'000'000}, 1'000'000);
    ASSERT_EQ(body.size(), 280u);
    // The fake writes each index modulo 256, so the last byte is 279 - 256 = 23; this shows that
    // the content is kept up to the end.
    EXPECT_EQ(body[279], 279 & 0xff);
    // Exactly one query, with a null buffer and capacity 0, and one build with the size the query
    // gave.
    EXPECT_EQ(record().calls, 2);
    EXPECT_TRUE(record().queryOutWasNull);
    EXPECT_EQ(record().queryCapacity, 0);
    EXPECT_EQ(record().buildCapacity, 300);
    EXPECT_EQ(record().count, 1);
    EXPECT_EQ(record().firstValue, 1'000'000u);
    EXPECT_EQ(record().amount, 1'000'000u);
    EXPECT_EQ(record().firstBlinding[0], 0x11);

    script(0, 5, 0, 5); // a size query may also answer 0
    EXPECT_EQ(pool().buildDeposit({kBlindingA}, {1}, 1).size(), 5u);
}

TEST_F(ScriptedPoolTest, EmptyListsStillGetCells)
{
    script(-4, 2, 0, 2);
    // The fake reads the first value and one blinding byte even for count 0, so the binding must
    // pass real, zeroed cells here instead of null pointers.
    pool().buildDeposit({}, {}, 0);
    EXPECT_TRUE(record().valuesNonNull);
    EXPECT_TRUE(record().blindingsNonNull);
    EXPECT_EQ(record().count, 0);
    EXPECT_EQ(record().firstValue, 0u);
}

TEST_F(ScriptedPoolTest, CountsAndArgumentsOfTransferAndWithdrawal)
{
    script(-4, 10, 0, 10);
    // Two inputs and one output, so swapped counts would show; the first value 3 proves that the
    // inputs were passed as inputs.
    pool().buildTransfer(7, {kBlindingA, kBlindingB}, {3, 4}, {kBlindingB}, {0});
    EXPECT_EQ(record().count, 2);
    EXPECT_EQ(record().count2, 1);
    EXPECT_EQ(record().firstValue, 3u);
    EXPECT_EQ(record().fee, 7u);

    script(-4, 10, 0, 10);
    pool().buildWithdrawProof(1'000'000, {kBlindingB}, {5}, 9, kAddress);
    // The text address must arrive as its 20 raw bytes in the same order.
    EXPECT_EQ(Bytes(record().address, record().address + 20), addressBytes());
    EXPECT_EQ(record().amount, 1'000'000u);
    EXPECT_EQ(record().fee, 9u);
    EXPECT_EQ(record().firstBlinding[0], 0x22);
}

TEST_F(ScriptedPoolTest, CodesBecomeTheOperationsTexts)
{
    // The first number is the answer to the size query, the second the answer to the build. The
    // text depends on the operation and on the stage at which the code came.
    struct Case {
        std::int32_t queryCode, buildCode;
        std::function<void(PoolNative &)> call;
        const char *text;
    };
    const auto deposit = [](PoolNative &p) { p.buildDeposit({kBlindingA}, {1}, 1); };
    const auto transfer = [](PoolNative &p) { p.buildTransfer(0, {kBlindingA}, {1}, {kBlindingB}, {1}); };
    const auto withdraw = [](PoolNative &p) { p.buildWithdrawProof(1, {kBlindingA}, {1}, 0, kAddress); };
    // From a query, 0 and -4 lead on to the build and other codes are errors. -2 from a query has
    // its own text for deposits and transfers, while the withdrawal gives the general one. The
    // same -2 from a build gives the general text for a transfer too. A build succeeds only with
    // 0, so both -4 and 1 are errors there.
    const Case cases[] = {
        {-2, 0, deposit, "the notes do not add up to the amount, or their blindings cancel out"},
        {-2, 0, transfer, "what goes in is not what comes out — the amounts do not balance"},
        {-2, 0, withdraw, "could not build the withdrawal proof (-2)"},
        {-7, 0, deposit, "could not build the deposit (-7)"},
        {-1, 0, transfer, "could not build the proof (-1)"},
        {-3, 0, withdraw, "could not build the withdrawal proof (-3)"},
        {-4, -4, deposit, "could not build the deposit (-4)"},
        {-4, -2, transfer, "could not build the proof (-2)"},
        {0, 1, withdraw, "could not build the withdrawal proof (1)"},
    };
    for (const Case &c : cases) {
        // Every case scripts a plausible size of 16, so the outcome depends on the codes alone.
        script(c.queryCode, 16, c.buildCode, 16);
        try {
            c.call(pool());
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const PoolException &e) {
            EXPECT_EQ(e.text(), QString::fromUtf8(c.text));
        }
    }
}

TEST_F(ScriptedPoolTest, AWrittenLengthBeyondTheBufferIsRefused)
{
    // The fake fills only the 300 bytes it was given but claims 400. Trusting that number would
    // read past the buffer, so the binding must refuse it.
    script(-4, 300, 0, 400);
    try {
        pool().buildDeposit({kBlindingA}, {1}, 1);
        ADD_FAILURE() << "no error";
    } catch (const PoolException &e) {
        EXPECT_EQ(e.text(), QStringLiteral("the pool library reported 400 bytes written into a buffer of 300"));
    }
    // A negative size must be refused before anything is allocated; one recorded call shows that
    // no build followed.
    script(-4, -1, 0, 0);
    EXPECT_THROW(pool().buildDeposit({kBlindingA}, {1}, 1), PoolException);
    EXPECT_EQ(record().calls, 1);
}

TEST_F(ScriptedPoolTest, FixedSizeResults)
{
    // These two calls have no size query, so only the last argument, the plain code, matters for
    // them.
    script(0, 0, 0, 0, 0);
    const SecretBytes blinding = pool().newBlinding();
    ASSERT_EQ(blinding.size(), 32u);
    EXPECT_EQ(blinding[31], 32);
    EXPECT_EQ(pool().commit(9, kBlindingA.view())[0], 9);

    // The fake fills the output even when it answers -1, so the error has to come from the code
    // and not from the contents.
    script(0, 0, 0, 0, -1);
    try {
        pool().newBlinding();
        ADD_FAILURE();
    } catch (const PoolException &e) {
        EXPECT_EQ(e.text(), QStringLiteral("could not draw a blinding factor"));
    }
    try {
        pool().commit(9, kBlindingA.view());
        ADD_FAILURE();
    } catch (const PoolException &e) {
        EXPECT_EQ(e.text(), QStringLiteral("that blinding factor is not usable"));
    }
}

TEST_F(ScriptedPoolTest, AMissingFunctionFailsOnlyItsOperation)
{
    // The fake exports no balancing function, so that call must fail and name the missing
    // function, while the commit afterwards still works: one missing entry point does not make the
    // whole library unusable.
    script(0, 0, 0, 0, 0);
    try {
        pool().balancingBlinding({kBlindingA}, {});
        ADD_FAILURE();
    } catch (const PoolException &e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("qm_pool_balancing"))) << e.what();
    }
    EXPECT_NO_THROW(pool().commit(1, kBlindingA.view()));
}

TEST_F(ScriptedPoolTest, BadArgumentsNeverReachTheLibrary)
{
    // The script would let any call succeed, so an argument that slipped through would show up as
    // a missing exception and a counted call.
    script(-4, 10, 0, 10);
    const QString bad[] = {
        kAddress.mid(2),                                   // no "0x"
        QStringLiteral("0X00112233445566778899aabbccddeeff00112233"),
        kAddress.left(41),                                 // 39 digits
        kAddress + QStringLiteral("4"),                    // 41 digits
        QStringLiteral("0x00112233445566778899aabbccddeeff0011223g"),
        QString(),
    };
    for (const QString &address : bad)
        EXPECT_THROW(pool().buildWithdrawProof(1, {kBlindingA}, {1}, 0, address), ArgumentError)
            << address.toStdString();
    // Two values with one blinding: the library gets a single count for both lists, so they must
    // be equally long.
    EXPECT_THROW(pool().buildDeposit({kBlindingA}, {1, 2}, 3), ArgumentError);
    // Blindings go to the library without a length, so one of 31 bytes has to be stopped before
    // the call.
    EXPECT_THROW(pool().buildDeposit({SecretBytes(Bytes(31, 1))}, {1}, 1), ArgumentError);
    EXPECT_THROW(pool().commit(1, Bytes(33, 1)), ArgumentError);
    // Only builder calls are counted, so the commit case above rests on its exception alone.
    EXPECT_EQ(record().calls, 0);
}

// ---------------------------------------------------------------------------------------------
// The real library's cryptography

TEST_F(PoolNativeTest, BlindingsAreFreshScalars)
{
    const SecretBytes a = pool().newBlinding();
    const SecretBytes b = pool().newBlinding();
    ASSERT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    // A usable blinding lies from 1 up to the group order minus 1; zero would make a note public.
    EXPECT_LT(bytesToBigInt(a), secp256k1Order());
    EXPECT_GT(bytesToBigInt(a), 0);
}

TEST_F(PoolNativeTest, CommitmentsArePedersenAndDeterministic)
{
    const SecretBytes r = pool().newBlinding();
    const Bytes c = pool().commit(1'500'000, r.view());
    ASSERT_EQ(c.size(), 32u);
    // Same value and blinding give the same bytes, which lets an owner recompute a commitment;
    // changing either one changes it.
    EXPECT_EQ(pool().commit(1'500'000, r.view()), c);
    EXPECT_NE(pool().commit(1'500'001, r.view()), c);
    EXPECT_NE(pool().commit(1'500'000, pool().newBlinding().view()), c);

    // value·H + r·G computed here, without the library; the commitment is its x coordinate.
    const Bytes full = independentCommitment(1'500'000, r.view());
    // Compares the whole point, including the parity byte that the 32-byte commitment leaves out.
    EXPECT_EQ(verifiers().pointOf(1'500'000, r.view()), full);
    EXPECT_EQ(Bytes(full.begin() + 1, full.end()), c);

    // A public note (blinding zero) has a commitment too; value 0 with blinding 0 has none.
    EXPECT_EQ(pool().commit(7, Bytes(32, 0)).size(), 32u);
    // Zero times both generators is the point at infinity, which has no x coordinate to return.
    EXPECT_THROW(pool().commit(0, Bytes(32, 0)), PoolException);
    EXPECT_THROW(pool().commit(1, Bytes(32, 0xff)), PoolException); // not below the group order
}

TEST_F(PoolNativeTest, BalancingIsDeterministicAndBalances)
{
    const SecretBytes a = pool().newBlinding(), b = pool().newBlinding(), c = pool().newBlinding();
    // The result is the sum of the first list minus the sum of the second, modulo the group order.
    // With 5 and 7 against 3 it would be 9.
    const SecretBytes bal = pool().balancingBlinding({a, b}, {c});
    EXPECT_EQ(pool().balancingBlinding({a, b}, {c}), bal);
    const BigInt n = secp256k1Order();
    // Compared modulo the order, because either sum can run past it.
    EXPECT_EQ((scalarOf(c) + scalarOf(bal)) % n, (scalarOf(a) + scalarOf(b)) % n);
    // Against a zero output (the withdrawal's change) it is the sum of the inputs.
    EXPECT_EQ(scalarOf(pool().balancingBlinding({a, b}, {SecretBytes(Bytes(32, 0))})), (scalarOf(a) + scalarOf(b)) % n);
    // A public note alone balances to zero.
    EXPECT_EQ(pool().balancingBlinding({SecretBytes(Bytes(32, 0))}, {SecretBytes(Bytes(32, 0))}).view().size(), 32u);
}

TEST_F(PoolNativeTest, DepositBodyLayoutAndProof)
{
    // Splits into two notes of 1'000'000 and five of 100'000, so the body holds seven commitments.
    const std::vector<std::int64_t> values = splitsCoupures(2'500'000);
    std::vector<SecretBytes> rs;
    for (std::size_t i = 0; i < values.size(); ++i)
        rs.push_back(pool().newBlinding());
    const Bytes body = pool().buildDeposit(rs, values, 2'500'000);

    const std::size_t n = values.size();
    // The body opens with the number of notes in one byte, followed by 32 bytes for each
    // commitment in the order given.
    ASSERT_EQ(body[0], n);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(Bytes(body.begin() + 1 + 32 * i, body.begin() + 33 + 32 * i), pool().commit(values[i], rs[i].view()));
    // For seven notes this is 1 + 224 = 225, where the first of two length-prefixed blocks starts;
    // each has a two-byte length before its data.
    std::size_t at = 1 + 32 * n;
    const std::uint16_t first = u16At(body, at);
    at += 2 + first;
    const std::uint16_t second = u16At(body, at);
    at += 2 + second;
    // After both blocks exactly one byte may remain.
    ASSERT_EQ(at + 1, body.size());
    EXPECT_EQ(body.back(), 0); // the empty memo list

    EXPECT_EQ(verifiers().deposit(body.data(), std::intptr_t(body.size()), 2'500'000), 0);
    // The body is unchanged, so the refusal comes from the other amount alone.
    EXPECT_NE(verifiers().deposit(body.data(), std::intptr_t(body.size()), 2'400'000), 0);
    // Flips one bit in each byte in turn, counts and lengths included. The last byte, the memo
    // list, is left out of the loop.
    for (std::size_t i = 0; i + 1 < body.size(); ++i) {
        Bytes bad = body;
        bad[i] ^= 0x01;
        EXPECT_NE(verifiers().deposit(bad.data(), std::intptr_t(bad.size()), 2'500'000), 0) << "byte " << i;
    }
}

TEST_F(PoolNativeTest, DepositRefusals)
{
    const SecretBytes r = pool().newBlinding();
    const QString unbalanced = QStringLiteral("the notes do not add up to the amount, or their blindings cancel out");
    // Checks the exact text, since the three cases fail for different reasons but must read the
    // same to the user.
    const auto refuses = [&](const std::function<void()> &call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const PoolException &e) {
            EXPECT_EQ(e.text(), unbalanced);
        }
    };
    refuses([&] { pool().buildDeposit({r}, {1'000'000}, 1'100'000); });
    // An empty deposit of 0 adds up as a sum, yet has to be refused as well.
    refuses([&] { pool().buildDeposit({}, {}, 0); });
    // Two blindings that cancel out.
    const SecretBytes minusR = pool().balancingBlinding({}, {r});
    // The values do add up, 1 + 1 = 2, so what is refused is the pair of blindings, whose sum is
    // zero modulo the group order.
    refuses([&] { pool().buildDeposit({r, minusR}, {1, 1}, 2); });
}

TEST_F(PoolNativeTest, TransferBalancesAndItsProofVerifies)
{
    const SecretBytes in1 = pool().newBlinding(), in2 = pool().newBlinding(), toThem = pool().newBlinding();
    // Chosen so that the output blindings add up to the input blindings, which leaves an excess of
    // zero.
    const SecretBytes change = pool().balancingBlinding({in1, in2}, {toThem});
    const std::int64_t fee = 1'234;
    const std::vector<std::int64_t> inValues = {1'000'000, 100'000};
    // Inputs are 1'100'000; outputs are 600'000 and 498'766, and the fee of 1'234 makes up the
    // rest.
    const std::vector<std::int64_t> outValues = {600'000, 500'000 - fee};
    const Bytes body = pool().buildTransfer(fee, {in1, in2}, inValues, {toThem, change}, outValues);

    // Layout with two inputs and two outputs: count at 0, inputs at 1 and 33, count at 65, outputs
    // at 66 and 98, the proof's length at 130 and the proof from 132. These offsets hold for these
    // counts only.
    ASSERT_EQ(body[0], 2);
    EXPECT_EQ(Bytes(body.begin() + 1, body.begin() + 33), pool().commit(inValues[0], in1.view()));
    EXPECT_EQ(Bytes(body.begin() + 33, body.begin() + 65), pool().commit(inValues[1], in2.view()));
    ASSERT_EQ(body[65], 2);
    EXPECT_EQ(Bytes(body.begin() + 66, body.begin() + 98), pool().commit(outValues[0], toThem.view()));
    EXPECT_EQ(Bytes(body.begin() + 98, body.begin() + 130), pool().commit(outValues[1], change.view()));
    const std::uint16_t proofLength = u16At(body, 130);
    // The one extra byte is the empty memo list, which must be zero.
    ASSERT_EQ(132u + proofLength + 1, body.size());
    EXPECT_EQ(body.back(), 0);

    EXPECT_EQ(verifiers().transfer(body.data(), std::intptr_t(body.size()), fee), 0);
    // The fee is not taken from the body but given to the verifier, and the proof must fail for
    // any other sum than the one it was made for.
    EXPECT_NE(verifiers().transfer(body.data(), std::intptr_t(body.size()), fee + 1), 0);
    for (std::size_t i = 0; i + 1 < body.size(); ++i) {
        Bytes bad = body;
        bad[i] ^= 0x01;
        EXPECT_NE(verifiers().transfer(bad.data(), std::intptr_t(bad.size()), fee), 0) << "byte " << i;
    }

    // Outputs with fresh blindings (an excess that is not zero) verify too; a public input spends.
    const Bytes fresh = pool().buildTransfer(0, {SecretBytes(Bytes(32, 0))}, {1'000'000},
                                             {pool().newBlinding(), pool().newBlinding()}, {400'000, 600'000});
    EXPECT_EQ(verifiers().transfer(fresh.data(), std::intptr_t(fresh.size()), 0), 0);
}

TEST_F(PoolNativeTest, TransferThatDoesNotBalanceIsRefused)
{
    const SecretBytes a = pool().newBlinding(), b = pool().newBlinding();
    try {
        // Short by the fee: 1'000'000 goes in, while the output and the fee need 1'000'001.
        pool().buildTransfer(1, {a}, {1'000'000}, {b}, {1'000'000});
        ADD_FAILURE() << "no error";
    } catch (const PoolException &e) {
        EXPECT_EQ(e.text(), QStringLiteral("what goes in is not what comes out — the amounts do not balance"));
    }
}

TEST_F(PoolNativeTest, WithdrawalProofBindsAddressAmountAndFee)
{
    const SecretBytes in1 = pool().newBlinding(), in2 = pool().newBlinding();
    const std::int64_t amount = 1'000'000, fee = 2'500;
    // 1'100'000 goes in, so after the amount and the fee the change is 97'500.
    const std::int64_t changeValue = 1'000'000 + 100'000 - amount - fee;
    // The withdrawn amount is public and has no blinding, so the change has to carry the whole sum
    // of the input blindings; otherwise the commitments would not balance.
    const SecretBytes changeBlinding = pool().balancingBlinding({in1, in2}, {SecretBytes(Bytes(32, 0))});
    const Bytes changeCommitment = pool().commit(changeValue, changeBlinding.view());
    const Bytes proof = pool().buildWithdrawProof(amount, {changeBlinding}, {changeValue}, fee, kAddress);
    // Keeps the proof's length within what a 16-bit field can hold.
    EXPECT_LT(proof.size(), 65536u);

    // The verifier takes the inputs as full 33-byte points, one after another, but the change as
    // 32-byte commitments.
    const Bytes inputs = concat({verifiers().pointOf(1'000'000, in1.view()), verifiers().pointOf(100'000, in2.view())});
    const Bytes address = addressBytes();
    // The 2 and the 1 are numbers of notes, not byte lengths; only the proof is passed with its
    // size in bytes.
    const auto check = [&](const Bytes &p, const Bytes &change, const Bytes &to, std::int64_t a, std::int64_t f) {
        return verifiers().withdraw(inputs.data(), 2, change.data(), 1, p.data(), std::intptr_t(p.size()), to.data(),
                                    std::uint64_t(a), std::uint64_t(f));
    };
    EXPECT_EQ(check(proof, changeCommitment, address, amount, fee), 0);

    Bytes otherAddress = address;
    // One changed bit in the last address byte must break the proof, so it cannot pay out to
    // another address.
    otherAddress[19] ^= 0x01;
    EXPECT_NE(check(proof, changeCommitment, otherAddress, amount, fee), 0);
    // Amount plus fee stays the same, so the balance still holds; the refusal shows that the proof
    // also binds how the total is divided.
    EXPECT_NE(check(proof, changeCommitment, address, amount + 1, fee - 1), 0);
    EXPECT_NE(check(proof, changeCommitment, address, amount, fee + 1), 0);
    // Same blinding with a value one higher: the change commitment no longer fits the balance or
    // the proof.
    EXPECT_NE(check(proof, pool().commit(changeValue + 1, changeBlinding.view()), address, amount, fee), 0);
    // Runs over every byte, since a withdrawal proof has no memo list at its end.
    for (std::size_t i = 0; i < proof.size(); ++i) {
        Bytes bad = proof;
        bad[i] ^= 0x01;
        EXPECT_NE(check(bad, changeCommitment, address, amount, fee), 0) << "byte " << i;
    }

    // A change of value 0 (the fee and the amount take everything) is still a note with a proof.
    const SecretBytes only = pool().newBlinding();
    // The input's blinding passes to the change unaltered. Because it is not zero, a change of
    // value 0 still has a valid commitment.
    const SecretBytes zeroChange = pool().balancingBlinding({only}, {SecretBytes(Bytes(32, 0))});
    const Bytes zeroProof = pool().buildWithdrawProof(100'000, {zeroChange}, {0}, 0, kAddress);
    const Bytes zeroCommitment = pool().commit(0, zeroChange.view());
    const Bytes single = verifiers().pointOf(100'000, only.view());
    EXPECT_EQ(verifiers().withdraw(single.data(), 1, zeroCommitment.data(), 1, zeroProof.data(),
                                   std::intptr_t(zeroProof.size()), address.data(), 100'000, 0),
              0);
}
