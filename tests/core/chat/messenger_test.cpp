// Messenger calldata and event topic, block anchors, proof-of-work stamps and their background
// workers (order of results, failures, cancellation, refused thresholds).

#include "chat/messenger.h"
#include "chat/werk.h"
#include "chat_fixtures.h"
#include "crypto/sealed.h"

#include "await.h"
#include "config/config.h"
#include "crypto/keccak.h"
#include "keccak_path_test.h"

#include <gtest/gtest.h>

#include <random>

namespace qm {
namespace {

// Compares calldata and stamps with values rebuilt here from their byte layouts. preimageOf,
// stampHash and plainStamp form a slow but simple reference built on keccak256, and werkStempel
// has to find the same stamps on each Keccak path. The background calls metWerkApart and
// metWerkBundelApart are then held to the results of the synchronous metWerk and to the same error
// texts, which reach the test through await. A WerkStop handed to several searches ends them all
// and stays set afterwards.
const QString kSender = QStringLiteral("0x00112233445566778899aabbccddeeff00112233");

// Turns the outcome of a call into text that EXPECT_EQ can compare. If nothing is thrown, "(no
// error)" differs from the expected message and shows up in the failure; exceptions not derived
// from Error pass through and fail the test.
std::string errorText(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.text().toStdString();
    }
    return "(no error)";
}

// Reads a 32-byte big-endian ABI word whose value fits 64 bits, so only its last 8 bytes count: a
// word ending in 0x60 gives 96. The caller must make sure that offset + 32 lies within data.
std::uint64_t wordAt(const Bytes &data, std::size_t offset)
{
    std::uint64_t v = 0;
    for (std::size_t i = offset + 24; i < offset + 32; ++i)
        v = (v << 8) | data[i];
    // Without this check a word with stray high bytes would be cut to 64 bits and could still
    // match the expected value.
    for (std::size_t i = offset; i < offset + 24; ++i)
        EXPECT_EQ(data[i], 0) << "high bytes of the word at " << offset;
    return v;
}

// The stamp preimage with a zero stamp, written here from its layout.
Bytes preimageOf(const QString &sender, std::uint64_t nonce, ByteView payload)
{
    // Layout: sender at 0 (20 bytes), nonce at 20 (8 bytes, big-endian), payload hash at 28 (32
    // bytes), stamp at 60 (8 bytes), 68 in all. The sender must come with its 0x, as two
    // characters are cut off unseen.
    Bytes pre = hexToBytes(sender.mid(2));
    for (int i = 7; i >= 0; --i)
        pre.push_back(std::uint8_t(nonce >> (8 * i)));
    // Hashing the payload first keeps the preimage at 68 bytes whatever the payload's length.
    const Bytes payloadHash = keccak256(payload);
    pre.insert(pre.end(), payloadHash.begin(), payloadHash.end());
    pre.resize(68, 0);
    return pre;
}

// The hash a stamp is judged by.
Hash256 stampHash(const QString &sender, std::uint64_t nonce, ByteView payload, ByteView stamp)
{
    Bytes pre = preimageOf(sender, nonce, payload);
    std::copy(stamp.begin(), stamp.end(), pre.begin() + 60);
    EXPECT_EQ(stamp.size(), 8u);
    return keccak256Raw(pre);
}

// Big-endian, as the stamp stands in the preimage: 258 gives six zero bytes, then 1 and 2.
Bytes stampOf(std::uint64_t s)
{
    Bytes out(8);
    for (int i = 0; i < 8; ++i)
        out[i] = std::uint8_t(s >> (56 - 8 * i));
    return out;
}

TEST(Messenger, SelectorAndTopicAreKeccakOfTheirSignatures)
{
    const Bytes sel = keccak256(asBytes("send(bytes,bytes,bytes1)"));
    // The selector is the first four bytes of the hash, whereas the event topic below uses all 32,
    // hence its 66 characters with the 0x.
    EXPECT_EQ(Messenger::send(), QStringLiteral("0x") + bytesToHex(ByteView(sel).first(4)));
    EXPECT_EQ(Messenger::topic(),
              QStringLiteral("0x") + bytesToHex(keccak256(asBytes("Message(bytes1,bytes,bytes,uint64)"))));
    EXPECT_EQ(Messenger::topic().size(), 66);
    // 96 is 0x60, filled up with zeros to the 64 digits of one word and without a 0x.
    EXPECT_EQ(Messenger::_word(96), QString(62, QLatin1Char('0')) + QStringLiteral("60"));
}

TEST(Messenger, CalldataOfAPaddedSealedMessage)
{
    const SealedMessage sealed = seal(test::bob().metaAddress(), QStringLiteral("hello"));
    ASSERT_EQ(sealed.ephemeral.size(), 33u);
    ASSERT_EQ(sealed.blob.size(), 3868u);
    const QString text = Messenger::calldata(sealed);
    ASSERT_TRUE(text.startsWith(Messenger::send()));
    EXPECT_EQ(text, text.toLower());
    const Bytes data = hexToBytes(text.mid(2));
    // 4 selector bytes, three head words and two length words (160), the 33-byte key padded to 64
    // and the 3868-byte blob padded to 3872 make 4100.
    ASSERT_EQ(data.size(), 4100u);
    // Offsets count from the end of the selector, not from the start of the data. The key begins
    // after the three head words at 96, the blob at 96 + 32 + 64 = 192.
    EXPECT_EQ(wordAt(data, 4), 96u);
    EXPECT_EQ(wordAt(data, 36), 192u);
    // The tag is a left-aligned bytes1.
    EXPECT_EQ(data[68], sealed.viewTag);
    for (std::size_t i = 69; i < 100; ++i)
        EXPECT_EQ(data[i], 0);
    EXPECT_EQ(wordAt(data, 4 + 96), 33u);
    // The key fills 33 bytes from 128 to 161 of the arguments; the zeros checked next pad it to
    // the word boundary at 192, where the blob's length stands.
    EXPECT_EQ(Bytes(data.begin() + 4 + 128, data.begin() + 4 + 161), sealed.ephemeral);
    for (std::size_t i = 4 + 161; i < 4 + 192; ++i)
        EXPECT_EQ(data[i], 0);
    EXPECT_EQ(wordAt(data, 4 + 192), 3868u);
    EXPECT_EQ(Bytes(data.begin() + 4 + 224, data.begin() + 4 + 224 + 3868), sealed.blob);
    EXPECT_EQ(Messenger::calldataBytes(sealed.ephemeral, sealed.blob, std::uint8_t(sealed.viewTag)), data);
}

TEST(Messenger, CalldataOfOtherLengths)
{
    struct Case {
        std::size_t key, blob, size, blobOffset;
    };
    // The sizes cover padding at its edges. A 32-byte key gets none, so the blob starts at 96 + 32
    // + 32 = 160; a 65-byte key takes 96 bytes and moves the blob to 224. The blob lengths 13 and
    // 28 both round up to 32.
    for (const Case c : {Case{33, 13, 4 + 5 * 32 + 64 + 32, 192}, Case{32, 64, 4 + 5 * 32 + 32 + 64, 160},
                         Case{65, 28, 4 + 5 * 32 + 96 + 32, 224}}) {
        const Bytes data = Messenger::calldataBytes(Bytes(c.key, 1), Bytes(c.blob, 2), 0xab);
        EXPECT_EQ(data.size(), c.size);
        EXPECT_EQ(wordAt(data, 36), c.blobOffset);
    }
}

TEST(Werk, AnchorTakesThirtyTwoBytesOfHash)
{
    const Bytes payload = {1, 2, 3};
    const QString hash = QStringLiteral("ab").repeated(32);
    const Bytes expected = concat({payload, Bytes(32, 0xab)});
    EXPECT_EQ(metAnker(payload, hash), expected);
    EXPECT_EQ(metAnker(payload, QStringLiteral("0x") + hash), expected);
    // Empty, prefix only, one byte short, one byte long and not hex: each gives the same message,
    // and none is padded or cut to size.
    for (const QString &bad : {QString(), QStringLiteral("0x"), QStringLiteral("ab").repeated(31),
                               QStringLiteral("ab").repeated(33), QStringLiteral("zz").repeated(32)})
        EXPECT_EQ(errorText([&] { metAnker(payload, bad); }),
                  "no fresh block to anchor the stamp to -- is the chain reachable?");
}

TEST(Werk, StampsAreTheSmallestThatMeetTheThreshold)
{
    const Bytes payload = asBytes("a payload to stamp");
    for (int bits : {1, 4, 8, 12}) {
        SCOPED_TRACE(bits);
        const Bytes stamp = werkStempel(kSender, 0, payload, bits);
        ASSERT_EQ(stamp.size(), 8u);
        // The search counts in 32 bits, so the upper half of the 8-byte stamp stays zero.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(stamp[i], 0);
        EXPECT_GE(_nullen(stampHash(kSender, 0, payload, stamp)), bits);
        std::uint64_t s = 0;
        for (auto b : stamp)
            s = (s << 8) | b;
        // Tries each smaller value to show that the stamp is the first hit and not just a valid
        // one. The threshold is kept low because this loop grows with it: at 12 bits a hit takes
        // about 4096 tries on average.
        for (std::uint64_t earlier = 0; earlier < s; ++earlier)
            ASSERT_LT(_nullen(stampHash(kSender, 0, payload, stampOf(earlier))), bits) << earlier;
        // The stamp goes behind the payload, but the payload hash in the preimage covers the
        // payload alone.
        EXPECT_EQ(metWerk(kSender, 0, payload, bits), concat({payload, stamp}));
    }
    // With 8 bits the hash starts with a zero byte.
    const Bytes stamp8 = werkStempel(kSender, 0, payload, 8);
    EXPECT_EQ(stampHash(kSender, 0, payload, stamp8)[0], 0);
    // The nonce is part of the preimage.
    const Bytes other = werkStempel(kSender, 7, payload, 8);
    EXPECT_GE(_nullen(stampHash(kSender, 7, payload, other)), 8);
}

// A stamp job with the stamp a plain search finds: one keccak256 of the whole preimage per
// stamp, in order.
struct StampCase {
    QString sender;
    std::uint64_t nonce;
    Bytes payload;
    int bits;
    // The expected result, filled in by plainStamp and not by the search under test.
    Bytes stamp;
};

// Counts up from zero and writes only bytes 64 to 67, leaving the upper stamp half at the zeros
// from preimageOf, so the first hit is the smallest stamp. The loop has no other exit and is meant
// for low thresholds.
Bytes plainStamp(const QString &sender, std::uint64_t nonce, ByteView payload, int bits)
{
    Bytes pre = preimageOf(sender, nonce, payload);
    for (std::uint32_t s = 0;; ++s) {
        for (int k = 0; k < 4; ++k)
            pre[64 + k] = std::uint8_t(s >> (24 - 8 * k));
        if (_nullen(keccak256Raw(pre)) >= bits)
            return Bytes(pre.begin() + 60, pre.end());
    }
}

// 300 random senders, nonces and payloads, each at 1, 8 and 12 bits; made once per program.
const std::vector<StampCase> &randomStampCases()
{
    // A static local, so the slow reference search runs once and its results serve each Keccak
    // path.
    static const std::vector<StampCase> cases = [] {
        // The fixed seed makes the same cases on each run, so a failure can be repeated.
        std::mt19937_64 random(0x5354414d50ULL);
        std::vector<StampCase> jobs;
        for (int i = 0; i < 300; ++i) {
            Bytes sender(20);
            for (auto &b : sender)
                b = std::uint8_t(random());
            // Lengths from 0 to 299 include the empty payload and reach across the 136-byte block
            // of Keccak-256, so payload hashes of one to three blocks occur.
            Bytes payload(random() % 300);
            for (auto &b : payload)
                b = std::uint8_t(random());
            // Odd cases get a random nonce that can fill all 64 bits; even ones use zero, the
            // nonce most tests here work with.
            const std::uint64_t nonce = i % 2 ? random() : 0;
            jobs.push_back(StampCase{QStringLiteral("0x") + bytesToHex(sender), nonce, std::move(payload), 0, {}});
        }
        std::vector<StampCase> out;
        for (int bits : {1, 8, 12})
            for (StampCase c : jobs) {
                c.bits = bits;
                c.stamp = plainStamp(c.sender, c.nonce, c.payload, bits);
                out.push_back(std::move(c));
            }
        return out;
    }();
    return cases;
}

// Each Keccak path of this processor (the setting QM_KECCAK_LANES forces one) gives exactly the
// plain search's stamps.
using WerkPath = test::KeccakPathTest;

TEST_P(WerkPath, RandomStampsEqualThePlainSearch)
{
    Config config = Config::current();
    config.keccakLanes = lanes();
    // Has to be a named local, so that the chosen path stays in force until the loop has ended.
    const Config::Override path(config);
    for (const StampCase &c : randomStampCases())
        ASSERT_EQ(werkStempel(c.sender, c.nonce, c.payload, c.bits), c.stamp)
            << c.bits << " bits, sender " << c.sender.toStdString() << ", nonce " << c.nonce;
}

INSTANTIATE_TEST_SUITE_P(Paths, WerkPath, test::keccakPaths(), test::keccakPathName);

TEST(Werk, LeadingZeroBits)
{
    // Counting stops at the first set bit: 0x01 gives 7 whatever follows, two zero bytes and 0x10
    // give 8 + 8 + 3 = 19, and an all-zero hash ends at its length, 256.
    EXPECT_EQ(_nullen(Bytes{0x80}), 0);
    EXPECT_EQ(_nullen(Bytes{0x01, 0xff}), 7);
    EXPECT_EQ(_nullen(Bytes{0x00, 0x00, 0x10}), 19);
    EXPECT_EQ(_nullen(Bytes(32, 0)), 256);
}

TEST(Werk, SenderWithOrWithoutPrefix)
{
    const Bytes payload = {9, 9, 9};
    EXPECT_EQ(werkStempel(kSender, 0, payload, 6), werkStempel(kSender.mid(2), 0, payload, 6));
    // The first of these has 40 characters, like a bare address, but two of them are the 0x, so it
    // holds only 19 bytes. The last has 21.
    for (const QString &bad : {kSender.left(40), QString(), QStringLiteral("0x") + QString(40, QLatin1Char('g')),
                               kSender + QStringLiteral("00")})
        EXPECT_EQ(errorText([&] { werkStempel(bad, 0, payload, 4); }), "a sender is twenty bytes");
}

TEST(Werk, RefusedThresholds)
{
    const Bytes payload = {1};
    // Any hash has at least zero leading zero bits, so a threshold of zero would accept any stamp.
    EXPECT_EQ(errorText([&] { werkStempel(kSender, 0, payload, 0); }),
              "a threshold of zero is not a free lane but a hole");
    EXPECT_EQ(errorText([&] { werkStempel(kSender, 0, payload, -3); }),
              "a threshold of zero is not a free lane but a hole");
    // The count comes from the node: above 32 bits (more than the 2^32 stamps can be expected to
    // meet) it is refused before any hashing, in the background calls too.
    for (int bits : {33, 40, 64}) {
        SCOPED_TRACE(bits);
        const std::string refused = "the lane asks for " + std::to_string(bits) +
                                    " bits of work; a stamp is one of 2^32 values, enough for at most 32 bits, "
                                    "so it is refused";
        EXPECT_EQ(errorText([&] { werkStempel(kSender, 0, payload, bits); }), refused);
        // In the background calls the refusal arrives through await, with the same text as from
        // the direct call.
        EXPECT_EQ(errorText([&] { test::await(metWerkApart(kSender, payload, bits)); }), refused);
        std::vector<WerkJob> jobs{{kSender, 0, payload}};
        EXPECT_EQ(errorText([&] { test::await(metWerkBundelApart(jobs, bits)); }), refused);
    }
}

TEST(Werk, HighCountsUpToThirtyTwoAreSearched)
{
    // 29 to 32 bits take a minute to a few minutes: each search starts and its stop flag ends it.
    for (int bits : {29, 30, 32}) {
        SCOPED_TRACE(bits);
        WerkStop stop;
        std::vector<WerkJob> jobs{{kSender, 0, Bytes{2}}, {kSender, 0, Bytes{3}}};
        auto batch = metWerkBundelApart(jobs, bits, stop);
        auto single = metWerkApart(kSender, Bytes{1}, bits, stop);
        // May come before a worker has started hashing or in the middle of its search; the outcome
        // must be the same.
        stop.stop();
        EXPECT_EQ(errorText([&] { test::await(std::move(single)); }), "the stamp search was stopped");
        EXPECT_EQ(errorText([&] { test::await(std::move(batch)); }), "the stamp search was stopped");
        // The flag is still set from above, so this call in the test's own thread ends instead of
        // searching for minutes.
        EXPECT_THROW(werkStempel(kSender, 0, Bytes{1}, bits, stop), StampCancelled);
    }
}

TEST(Werk, OneStampInTheBackground)
{
    const Bytes payload = asBytes("single");
    // metWerkApart takes no nonce; its result equals the synchronous one for nonce 0.
    EXPECT_EQ(test::await(metWerkApart(kSender, payload, 10)), metWerk(kSender, 0, payload, 10));
}

TEST(Werk, BatchesComeBackInJobOrder)
{
    // Jobs are dealt out in turn: with five of them, job 3 goes to worker 3 and job 4 shares
    // worker 0 with job 0.
    EXPECT_EQ(_werkWorkerOf(0, 5), 0u);
    EXPECT_EQ(_werkWorkerOf(4, 5), 0u);
    EXPECT_EQ(_werkWorkerOf(3, 5), 3u);
    EXPECT_EQ(_werkWorkerOf(0, 1), 0u);
    EXPECT_EQ(_werkWorkerOf(2, 3), 2u);

    // An empty batch has to finish with an empty result and not wait for workers.
    EXPECT_TRUE(test::await(metWerkBundelApart({}, 10)).empty());

    for (std::size_t count : {1u, 5u, 9u}) {
        SCOPED_TRACE(count);
        std::vector<WerkJob> jobs;
        // Payloads differ and nonces alternate between 0 and 1, so results returned in the wrong
        // order would not match their jobs.
        for (std::size_t i = 0; i < count; ++i)
            jobs.push_back(WerkJob{kSender, i % 2, Bytes{std::uint8_t(i), 0x42}});
        const auto results = test::await(metWerkBundelApart(jobs, 10));
        ASSERT_EQ(results.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(results[i], metWerk(jobs[i].sender, jobs[i].nonce, jobs[i].payload, 10)) << i;
    }
}

TEST(Werk, AFailingJobFailsTheBatch)
{
    std::vector<WerkJob> jobs;
    // Only job 3 is bad, with a two-byte sender. The four good jobs don't yield a partial result:
    // await throws that job's own error, its type kept.
    for (int i = 0; i < 5; ++i)
        jobs.push_back(WerkJob{i == 3 ? QStringLiteral("0x1234") : kSender, 0, Bytes{std::uint8_t(i)}});
    try {
        test::await(metWerkBundelApart(jobs, 6));
        FAIL() << "the batch succeeded";
    } catch (const ArgumentError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("a sender is twenty bytes"));
    }
}

TEST(Werk, ARunningSearchCanBeStopped)
{
    // 28 bits would take minutes; stopping ends the workers at their next check.
    WerkStop stop;
    std::vector<WerkJob> jobs;
    for (int i = 0; i < 4; ++i)
        jobs.push_back(WerkJob{kSender, 0, Bytes{std::uint8_t(i)}});
    auto batch = metWerkBundelApart(jobs, 28, stop);
    auto single = metWerkApart(kSender, Bytes{7}, 28, stop);
    // Has to come before the awaits, which would otherwise sit through the full searches.
    stop.stop();
    // Stopping has its own exception type, so callers can tell it from a failed job such as the
    // ArgumentError above.
    EXPECT_THROW(test::await(std::move(batch)), StampCancelled);
    EXPECT_THROW(test::await(std::move(single)), StampCancelled);
    // A stopped flag stops a synchronous search at once.
    EXPECT_THROW(werkStempel(kSender, 0, Bytes{1}, 28, stop), StampCancelled);
}

} // namespace
} // namespace qm
