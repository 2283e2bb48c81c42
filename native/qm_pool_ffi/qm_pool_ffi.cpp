// qm_pool_ffi: Pedersen commitments and Schnorr balance proofs on secp256k1. See qm_pool_ffi.h
// for the scheme, the byte layouts and what it does not do (range proofs).

#include "qm_pool_ffi.h"

#include <secp256k1.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#  include <bcrypt.h>
#else
#  include <sys/random.h>
#endif

namespace {

// Every exported function that can fail returns one of these codes. The builders use kUnbalanced
// for sums that do not match, and the verifiers use it for well-formed input whose balance or
// proof does not hold.
constexpr int32_t kOk = 0;
constexpr int32_t kBadArgument = -1;
constexpr int32_t kUnbalanced = -2;
constexpr int32_t kInternal = -3;
constexpr int32_t kTooSmall = -4;

using Scalar = std::array<uint8_t, 32>;
using Bytes = std::vector<uint8_t>;

// A point, with the point at infinity (which libsecp256k1 cannot hold in a pubkey) as a flag.
struct Point {
    // A default-constructed Point is the point at infinity, the neutral element of addP. Look at
    // key only when infinity is false.
    bool infinity = true;
    secp256k1_pubkey key{};
};

bool randomBytes(uint8_t *out, size_t size)
{
#if defined(_WIN32)
    // A null algorithm handle is accepted only together with BCRYPT_USE_SYSTEM_PREFERRED_RNG; zero
    // is the success status.
    return BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
#else
    while (size > 0) {
        // getrandom may return fewer bytes than asked for, so the loop goes on from where the last
        // call stopped.
        const ssize_t got = getrandom(out, size, 0);
        if (got <= 0)
            return false;
        out += got;
        size -= static_cast<size_t>(got);
    }
    return true;
#endif
}

const secp256k1_context *ctx()
{
    // Made once on first use and kept for the life of the process. Without a random seed the
    // context is still used: randomizing blinds its secret computations and does not change their
    // results.
    static secp256k1_context *const context = [] {
        secp256k1_context *c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        unsigned char seed[32];
        if (randomBytes(seed, sizeof seed) && !secp256k1_context_randomize(c, seed))
            std::abort();
        std::memset(seed, 0, sizeof seed);
        return c;
    }();
    return context;
}

// ---- scalars modulo the group order n ----

constexpr Scalar kOrder = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48,
                           0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};

bool isZero(const Scalar &s)
{
    // All bytes are ORed together without an early exit, so the running time does not show where
    // the first nonzero byte stands.
    uint8_t any = 0;
    for (uint8_t b : s)
        any |= b;
    return any == 0;
}

bool belowOrder(const uint8_t *b)
{
    // Scalars are big-endian, so the byte order memcmp uses is the numeric order. Zero passes this
    // test.
    return std::memcmp(b, kOrder.data(), 32) < 0;
}

Scalar load(const uint8_t *b)
{
    Scalar s;
    std::memcpy(s.data(), b, 32);
    return s;
}

// 32 bytes reduced modulo n (2^256 < 2n, so one subtraction is enough).
Scalar reduce(const uint8_t *b)
{
    Scalar s = load(b);
    if (!belowOrder(b)) {
        int borrow = 0;
        for (int i = 31; i >= 0; --i) {
            // Subtraction byte by byte from the lowest end. For n + 5 the last byte gives 0x46 -
            // 0x41 = 5 and the others 0; a byte 0x00 against 0x41 gives -65, stored as 191 with a
            // borrow of 1.
            int d = int(s[i]) - int(kOrder[i]) - borrow;
            borrow = d < 0;
            s[i] = uint8_t(d + (borrow ? 256 : 0));
        }
    }
    return s;
}

Scalar fromU64(uint64_t v)
{
    Scalar s{};
    // The value fills the last eight bytes, lowest byte last: 0x0102 puts 0x02 in s[31] and 0x01
    // in s[30]. Any uint64 is far below n, so no reduction is needed.
    for (int i = 0; i < 8; ++i)
        s[31 - i] = uint8_t(v >> (8 * i));
    return s;
}

// libsecp256k1's tweaks refuse zero operands and zero results; zero is a value here.
Scalar add(const Scalar &a, const Scalar &b)
{
    if (isZero(a))
        return b;
    if (isZero(b))
        return a;
    // Both operands must already be below n. Then the tweak can fail only because the sum is zero,
    // and the failure can be read as that result.
    Scalar r = a;
    if (!secp256k1_ec_seckey_tweak_add(ctx(), r.data(), b.data()))
        return Scalar{}; // a + b = 0 mod n
    return r;
}

Scalar neg(const Scalar &a)
{
    // Zero is its own negative and is returned as it is, because the library refuses it as a key.
    Scalar r = a;
    if (!isZero(r) && !secp256k1_ec_seckey_negate(ctx(), r.data()))
        std::abort();
    return r;
}

Scalar mul(const Scalar &a, const Scalar &b)
{
    if (isZero(a) || isZero(b))
        return Scalar{};
    // n is prime, so two nonzero factors below n never give zero. A failure here means that an
    // operand was out of range, which is a programming error and not a result.
    Scalar r = a;
    if (!secp256k1_ec_seckey_tweak_mul(ctx(), r.data(), b.data()))
        std::abort();
    return r;
}

void wipe(Scalar &s)
{
    // Writing through a volatile pointer keeps the compiler from dropping the stores to a scalar
    // that is not read again.
    volatile uint8_t *p = s.data();
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
}

// ---- points ----

Point mulG(const Scalar &s)
{
    // Zero times G stays the point at infinity. A scalar of n or more would end there too, since
    // the library rejects it, so callers range-check or reduce first.
    Point p;
    if (!isZero(s) && secp256k1_ec_pubkey_create(ctx(), &p.key, s.data()))
        p.infinity = false;
    return p;
}

Point mulP(const Point &point, const Scalar &s)
{
    if (point.infinity || isZero(s))
        return Point{};
    Point r = point;
    if (!secp256k1_ec_pubkey_tweak_mul(ctx(), &r.key, s.data()))
        return Point{};
    return r;
}

Point addP(const Point &a, const Point &b)
{
    if (a.infinity)
        return b;
    if (b.infinity)
        return a;
    const secp256k1_pubkey *both[2] = {&a.key, &b.key};
    Point r;
    // The library reports a sum at infinity as a failure, which leaves r at its default.
    if (secp256k1_ec_pubkey_combine(ctx(), &r.key, both, 2))
        r.infinity = false; // otherwise a = −b
    return r;
}

Point negP(const Point &a)
{
    Point r = a;
    if (!r.infinity && !secp256k1_ec_pubkey_negate(ctx(), &r.key))
        std::abort();
    return r;
}

bool serialize(const Point &p, uint8_t *out33)
{
    // Infinity has no 33-byte form; out33 is then left untouched, and appendPoint relies on that.
    if (p.infinity)
        return false;
    size_t size = 33;
    return secp256k1_ec_pubkey_serialize(ctx(), out33, &size, &p.key, SECP256K1_EC_COMPRESSED) && size == 33;
}

std::optional<Point> parse(const uint8_t *in33)
{
    Point p;
    if (!secp256k1_ec_pubkey_parse(ctx(), &p.key, in33, 33))
        return std::nullopt;
    p.infinity = false;
    return p;
}

std::optional<Point> lift(uint8_t parity, const uint8_t *x32)
{
    // Only the two compressed prefixes are let through, even y and odd y. parse() then fails when
    // no curve point has this x, which is so for about half of all x values.
    if (parity != 0x02 && parity != 0x03)
        return std::nullopt;
    uint8_t b[33];
    b[0] = parity;
    std::memcpy(b + 1, x32, 32);
    return parse(b);
}

bool same(const Point &a, const Point &b)
{
    if (a.infinity || b.infinity)
        return a.infinity == b.infinity;
    // The inner bytes of secp256k1_pubkey have no promised layout, so points are compared in their
    // serialized form.
    uint8_t x[33], y[33];
    return serialize(a, x) && serialize(b, y) && std::memcmp(x, y, 33) == 0;
}

Scalar tagged(const std::string &tag, const Bytes &message)
{
    // The tag separates the uses of the hash: the same message under another tag gives an
    // unrelated scalar. The digest is reduced because 32 hash bytes may be n or more.
    Scalar h;
    if (!secp256k1_tagged_sha256(ctx(), h.data(), reinterpret_cast<const unsigned char *>(tag.data()), tag.size(),
                                 message.data(), message.size()))
        std::abort();
    return reduce(h.data());
}

// The second generator: try-and-increment from a fixed label, so nobody knows log_G(H).
const Point &generatorH()
{
    static const Point h = [] {
        static const char label[] = "quenmark/pool/H/v1";
        // The label is the hash tag, without its closing NUL, and the counter byte is the message.
        // The first digest that is the x of a curve point wins, always with even y. A changed
        // label or order would give another H, and commitments made before would no longer verify.
        for (int counter = 0; counter < 256; ++counter) {
            const uint8_t c = uint8_t(counter);
            uint8_t x[32];
            if (!secp256k1_tagged_sha256(ctx(), x, reinterpret_cast<const unsigned char *>(label), sizeof label - 1, &c, 1))
                std::abort();
            if (auto p = lift(0x02, x))
                return *p;
        }
        std::abort();
    }();
    return h;
}

Point commitPoint(uint64_t value, const Scalar &blinding)
{
    // C = value·H + blinding·G. Commitments add up like their contents, which the balance checks
    // below build on: (3, r1) plus (4, r2) commits to 7 under r1 + r2.
    return addP(mulP(generatorH(), fromU64(value)), mulG(blinding));
}

void append(Bytes &out, const uint8_t *data, size_t size)
{
    out.insert(out.end(), data, data + size);
}

void appendU64(Bytes &out, uint64_t v)
{
    for (int i = 7; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void appendU16(Bytes &out, size_t v)
{
    // Big-endian, as Reader::u16 reads it: 575, the largest length written here (255 + 255
    // parities and 65 signature bytes), becomes 02 3F.
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void appendPoint(Bytes &out, const Point &p)
{
    uint8_t b[33] = {};
    // For the point at infinity serialize writes nothing, so 33 zero bytes are appended and the
    // message keeps its fixed layout.
    serialize(p, b);
    append(out, b, 33);
}

// ---- Schnorr signature over a point whose key is known: R 33 bytes, s 32 bytes ----

constexpr size_t kSignatureSize = 65;

// Appends R and s = k + e·key, where e hashes the public point, R and the message. The caller must
// pass publicPoint = key·G; this is not checked here, and a mismatch gives a signature that verify
// refuses.
bool sign(const Scalar &key, const Point &publicPoint, const std::string &tag, const Bytes &message, Bytes &out)
{
    uint8_t p33[33];
    if (isZero(key) || !serialize(publicPoint, p33))
        return false;
    Bytes seed(key.begin(), key.end());
    append(seed, p33, 33);
    append(seed, message.data(), message.size());
    // The nonce comes from the key, the point and the message, so signing needs no random source
    // and the same input gives the same signature. Another message gives another nonce; one nonce
    // used under two challenges would reveal the key.
    Scalar nonce = tagged(tag + "/nonce", seed);
    std::fill(seed.begin(), seed.end(), 0);
    const Point r = mulG(nonce);
    uint8_t r33[33];
    if (!serialize(r, r33))
        return false;
    Bytes challenge(p33, p33 + 33);
    append(challenge, r33, 33);
    append(challenge, message.data(), message.size());
    const Scalar e = tagged(tag, challenge);
    const Scalar s = add(nonce, mul(e, key));
    wipe(nonce);
    append(out, r33, 33);
    append(out, s.data(), 32);
    return true;
}

bool verify(const Point &publicPoint, const std::string &tag, const Bytes &message, const uint8_t *signature)
{
    uint8_t p33[33];
    if (!serialize(publicPoint, p33))
        return false;
    const auto r = parse(signature);
    // s must be below n, otherwise s and s + n could both stand for the same signature.
    if (!r || !belowOrder(signature + 33))
        return false;
    Bytes challenge(p33, p33 + 33);
    append(challenge, signature, 33);
    append(challenge, message.data(), message.size());
    const Scalar e = tagged(tag, challenge);
    // Holds for an honest signature because s·G = (k + e·key)·G = R + e·P.
    return same(mulG(load(signature + 33)), addP(*r, mulP(publicPoint, e)));
}

// ---- Schnorr proof of knowledge of an opening (v, r) of C = v·H + r·G: R 33, s_v 32, s_r 32 ----

constexpr size_t kOpeningProofSize = 97;

bool proveOpening(const Scalar &v, const Scalar &r, const Point &c, const std::string &tag, const Bytes &message, Bytes &out)
{
    uint8_t c33[33];
    if (!serialize(c, c33))
        return false;
    Bytes seed(v.begin(), v.end());
    append(seed, r.data(), 32);
    append(seed, c33, 33);
    append(seed, message.data(), message.size());
    // Two nonces under separate tags, one for each secret. With a single shared nonce, the
    // difference of the two responses would give away a relation between v and r.
    Scalar a = tagged(tag + "/nonce-value", seed);
    Scalar b = tagged(tag + "/nonce-blinding", seed);
    std::fill(seed.begin(), seed.end(), 0);
    const Point nonce = addP(mulP(generatorH(), a), mulG(b));
    uint8_t r33[33];
    if (!serialize(nonce, r33))
        return false;
    Bytes challenge(c33, c33 + 33);
    append(challenge, r33, 33);
    append(challenge, message.data(), message.size());
    const Scalar e = tagged(tag, challenge);
    const Scalar sv = add(a, mul(e, v));
    const Scalar sr = add(b, mul(e, r));
    wipe(a);
    wipe(b);
    append(out, r33, 33);
    append(out, sv.data(), 32);
    append(out, sr.data(), 32);
    return true;
}

bool verifyOpening(const Point &c, const std::string &tag, const Bytes &message, const uint8_t *proof)
{
    uint8_t c33[33];
    if (!serialize(c, c33))
        return false;
    const auto r = parse(proof);
    if (!r || !belowOrder(proof + 33) || !belowOrder(proof + 65))
        return false;
    Bytes challenge(c33, c33 + 33);
    append(challenge, proof, 33);
    append(challenge, message.data(), message.size());
    const Scalar e = tagged(tag, challenge);
    // The responses stand at offsets 33 (for H) and 65 (for G). With sv = a + e·v and sr = b +
    // e·r, the left side equals a·H + b·G + e·C, which is R + e·C.
    const Point left = addP(mulP(generatorH(), load(proof + 33)), mulG(load(proof + 65)));
    return same(left, addP(*r, mulP(c, e)));
}

// ---- notes given by the caller ----

struct Notes {
    std::vector<Point> points;
    Scalar blindingSum{};
    uint64_t valueSum = 0;
    bool overflow = false;

    // The sum of the blindings is secret; the destructor clears it on every return path of the
    // builders.
    ~Notes() { wipe(blindingSum); }
};

// -1 for an unusable blinding or a note that commits to the point at infinity (value 0, blinding 0).
int32_t readNotes(const uint64_t *values, const uint8_t *blindings, intptr_t count, Notes &notes)
{
    for (intptr_t i = 0; i < count; ++i) {
        const uint8_t *b = blindings + 32 * i;
        // Only the range is checked. A zero blinding is allowed as long as the value is not zero
        // as well.
        if (!belowOrder(b))
            return kBadArgument;
        Scalar r = load(b);
        const Point c = commitPoint(values[i], r);
        if (c.infinity)
            return kBadArgument;
        notes.points.push_back(c);
        notes.blindingSum = add(notes.blindingSum, r);
        wipe(r);
        // An unsigned sum that wraps ends up below its old value: 2^64 - 1 plus 2 gives 1. The
        // wrapped sum is kept, so callers must look at overflow before they trust valueSum.
        if (notes.valueSum + values[i] < notes.valueSum)
            notes.overflow = true;
        notes.valueSum += values[i];
    }
    return kOk;
}

Point sum(const std::vector<Point> &points)
{
    // An empty list sums to infinity, which is what a transfer without outputs needs.
    Point total;
    for (const auto &p : points)
        total = addP(total, p);
    return total;
}

void appendCommitments(Bytes &out, const std::vector<Point> &points)
{
    for (const auto &p : points) {
        uint8_t b[33];
        serialize(p, b);
        // Only the x coordinate goes here. The skipped prefix byte travels separately through
        // appendParities, in the same order, so that liftAll can restore the point.
        append(out, b + 1, 32);
    }
}

void appendParities(Bytes &out, const std::vector<Point> &points)
{
    for (const auto &p : points) {
        uint8_t b[33];
        serialize(p, b);
        out.push_back(b[0]);
    }
}

int32_t deliver(const Bytes &result, uint8_t *out, intptr_t capacity, intptr_t *written)
{
    *written = static_cast<intptr_t>(result.size());
    // The needed size has already been stored, so a caller may ask with capacity 0, allocate, and
    // call again. Nothing is copied when the buffer is too small.
    if (capacity < static_cast<intptr_t>(result.size()))
        return kTooSmall;
    if (!result.empty())
        std::memcpy(out, result.data(), result.size());
    return kOk;
}

bool outputUsable(uint8_t *out, intptr_t capacity, intptr_t *written)
{
    // A null buffer is accepted only with capacity 0, the call that asks for the size.
    return written && capacity >= 0 && (capacity == 0 || out);
}

// A reader of caller bytes that never reads past the end.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool ok = true;

    const uint8_t *take(size_t n)
    {
        // Comparing with the bytes left cannot wrap, as at + n could, because at never exceeds
        // size. After one failure every later take fails too, so callers can read a whole layout
        // and test ok once.
        if (!ok || size - at < n) {
            ok = false;
            return nullptr;
        }
        const uint8_t *p = data + at;
        at += n;
        return p;
    }
    size_t byte()
    {
        const uint8_t *p = take(1);
        // A failed read also gives 0, so a zero means something only while ok is still true.
        return p ? *p : 0;
    }
    size_t u16()
    {
        const uint8_t *p = take(2);
        return p ? (size_t(p[0]) << 8 | p[1]) : 0;
    }
};

const std::string kDepositTag = "quenmark/pool/deposit/v1";
const std::string kTransferTag = "quenmark/pool/transfer/v1";
const std::string kWithdrawTag = "quenmark/pool/withdraw/v1";

Bytes depositMessage(uint64_t amount, const std::vector<Point> &points)
{
    // Builder and verifier must produce exactly these bytes. The points go in with their parity
    // byte, so flipping a parity in the body changes the signed message.
    Bytes m;
    appendU64(m, amount);
    m.push_back(uint8_t(points.size()));
    for (const auto &p : points)
        appendPoint(m, p);
    return m;
}

Bytes transferMessage(uint64_t fee, const std::vector<Point> &ins, const std::vector<Point> &outs)
{
    Bytes m;
    appendU64(m, fee);
    m.push_back(uint8_t(ins.size()));
    for (const auto &p : ins)
        appendPoint(m, p);
    m.push_back(uint8_t(outs.size()));
    for (const auto &p : outs)
        appendPoint(m, p);
    return m;
}

Bytes withdrawMessage(const uint8_t *address20, uint64_t amount, uint64_t fee, const std::vector<Point> &change)
{
    // The address, amount and fee are part of the message, so a proof made for one payout does not
    // verify for another.
    Bytes m(address20, address20 + 20);
    appendU64(m, amount);
    appendU64(m, fee);
    m.push_back(uint8_t(change.size()));
    for (const auto &p : change)
        appendPoint(m, p);
    return m;
}

// Reads `count` commitments' x coordinates and lifts them with the parity bytes.
bool liftAll(const uint8_t *xs, const uint8_t *parities, size_t count, std::vector<Point> &out)
{
    // Points are appended as they succeed; after a false return, out may hold the first few.
    for (size_t i = 0; i < count; ++i) {
        auto p = lift(parities[i], xs + 32 * i);
        if (!p)
            return false;
        out.push_back(*p);
    }
    return true;
}

} // namespace

extern "C" {

int32_t qm_pool_abi(void)
{
    return 3;
}

int32_t qm_pool_new_blinding(uint8_t *out32)
{
    if (!out32)
        return kBadArgument;
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (!randomBytes(out32, 32))
            return kInternal;
        // A valid key lies between 1 and n - 1. Random bytes almost never miss that range, so the
        // 64 attempts are only a bound on the loop.
        if (secp256k1_ec_seckey_verify(ctx(), out32))
            return kOk;
    }
    return kInternal;
}

int32_t qm_pool_commit(uint64_t value, const uint8_t *blinding32, uint8_t *out32)
{
    uint8_t full[33];
    const int32_t code = qm_pool_commit_point(value, blinding32, full);
    if (code == kOk && out32)
        std::memcpy(out32, full + 1, 32);
    // A null out32 is reported after the computation, whatever code that gave.
    return out32 ? code : kBadArgument;
}

int32_t qm_pool_commit_point(uint64_t value, const uint8_t *blinding32, uint8_t *out33)
{
    if (!blinding32 || !out33 || !belowOrder(blinding32))
        return kBadArgument;
    Scalar r = load(blinding32);
    const Point c = commitPoint(value, r);
    wipe(r);
    if (!serialize(c, out33))
        return kBadArgument; // value 0 with blinding 0: the point at infinity
    return kOk;
}

int32_t qm_pool_balancing(const uint8_t *ins, intptr_t n, const uint8_t *outs, intptr_t m, uint8_t *out32)
{
    if (!ins || !outs || !out32 || n < 0 || m < 0)
        return kBadArgument;
    // Computes Σ ins - Σ outs mod n, the blinding one more output needs to make both sides equal:
    // ins 5 and outs 2 give 3, ins 2 and outs 5 give n - 3. The result may be zero.
    Scalar total{};
    for (intptr_t i = 0; i < n; ++i) {
        if (!belowOrder(ins + 32 * i))
            return kBadArgument;
        total = add(total, load(ins + 32 * i));
    }
    for (intptr_t i = 0; i < m; ++i) {
        if (!belowOrder(outs + 32 * i))
            return kBadArgument;
        total = add(total, neg(load(outs + 32 * i)));
    }
    std::memcpy(out32, total.data(), 32);
    wipe(total);
    return kOk;
}

int32_t qm_pool_build_deposit(uint64_t amount, const uint64_t *values, const uint8_t *blindings, intptr_t count,
                              uint8_t *out, intptr_t capacity, intptr_t *written)
{
    if (!values || !blindings || count < 0 || count > 255 || !outputUsable(out, capacity, written))
        return kBadArgument;
    Notes notes;
    if (const int32_t code = readNotes(values, blindings, count, notes); code != kOk)
        return code;
    // With a blinding sum of zero the excess would be the point at infinity, which has no key to
    // sign with.
    if (count == 0 || notes.overflow || notes.valueSum != amount || isZero(notes.blindingSum))
        return kUnbalanced;

    // E = Σ C − amount·H = (Σ r)·G when the values add up to the amount.
    const Point excess = addP(sum(notes.points), negP(mulP(generatorH(), fromU64(amount))));
    // Recomputes the public point from the commitments, so a signature is made only if it belongs
    // to the excess the verifier will derive.
    if (!same(excess, mulG(notes.blindingSum)))
        return kInternal;
    Bytes signature;
    if (!sign(notes.blindingSum, excess, kDepositTag, depositMessage(amount, notes.points), signature))
        return kInternal;

    Bytes body;
    // Layout: count, x coordinates, u16 count, parities, u16 signature size, signature, memo
    // count. That is 71 + 33 bytes per note, 104 for a single note.
    body.push_back(uint8_t(count));
    appendCommitments(body, notes.points);
    appendU16(body, size_t(count));
    appendParities(body, notes.points);
    appendU16(body, signature.size());
    append(body, signature.data(), signature.size());
    body.push_back(0); // empty memo list
    return deliver(body, out, capacity, written);
}

int32_t qm_pool_build_transfer(const uint64_t *inValues, const uint8_t *inBlindings, intptr_t nIn,
                               const uint64_t *outValues, const uint8_t *outBlindings, intptr_t nOut, uint64_t fee,
                               uint8_t *out, intptr_t capacity, intptr_t *written)
{
    if (!inValues || !inBlindings || !outValues || !outBlindings || nIn < 1 || nIn > 255 || nOut < 0 || nOut > 255
        || !outputUsable(out, capacity, written))
        return kBadArgument;
    Notes ins, outs;
    if (const int32_t code = readNotes(inValues, inBlindings, nIn, ins); code != kOk)
        return code;
    if (const int32_t code = readNotes(outValues, outBlindings, nOut, outs); code != kOk)
        return code;
    // Checked apart from the sum itself: without it a wrapped outputs-plus-fee could equal the
    // inputs.
    const bool feeOverflow = outs.valueSum + fee < outs.valueSum;
    if (ins.overflow || outs.overflow || feeOverflow || ins.valueSum != outs.valueSum + fee)
        return kUnbalanced;

    // Kernel point E + G with E = Σ C_out + fee·H − Σ C_in = (Σ r_out − Σ r_in)·G.
    Scalar key = add(add(outs.blindingSum, neg(ins.blindingSum)), fromU64(1));
    if (isZero(key))
        return kInternal;
    const Point excess = addP(addP(sum(outs.points), mulP(generatorH(), fromU64(fee))), negP(sum(ins.points)));
    const Point kernel = addP(excess, mulG(fromU64(1)));
    Bytes signature;
    // sign runs only if the kernel matches the key, and both outcomes pass through the wipe below.
    const bool signedOk = same(kernel, mulG(key))
        && sign(key, kernel, kTransferTag, transferMessage(fee, ins.points, outs.points), signature);
    wipe(key);
    if (!signedOk)
        return kInternal;

    Bytes body;
    body.push_back(uint8_t(nIn));
    appendCommitments(body, ins.points);
    body.push_back(uint8_t(nOut));
    appendCommitments(body, outs.points);
    // One length covers the parities and the signature together: one input and two outputs give 3
    // + 65 = 68.
    appendU16(body, size_t(nIn + nOut) + signature.size());
    appendParities(body, ins.points);
    appendParities(body, outs.points);
    append(body, signature.data(), signature.size());
    body.push_back(0);
    return deliver(body, out, capacity, written);
}

int32_t qm_pool_build_withdraw_proof(const uint64_t *values, const uint8_t *blindings, intptr_t count,
                                     const uint8_t *address20, uint64_t amount, uint64_t fee, uint8_t *out,
                                     intptr_t capacity, intptr_t *written)
{
    if (!values || !blindings || !address20 || count < 1 || count > 255 || !outputUsable(out, capacity, written))
        return kBadArgument;
    // Only the change notes are known here, so the balance against the inputs is not checked;
    // qm_pool_verify_withdraw does that. For it to hold, the change blindings must sum to those of
    // the inputs, which qm_pool_balancing can arrange.
    Notes change;
    if (const int32_t code = readNotes(values, blindings, count, change); code != kOk)
        return code;
    if (change.overflow)
        return kBadArgument;
    const Point total = sum(change.points);
    // Single notes are never at infinity, but their sum can be: two notes of value 0 with
    // blindings r and n - r cancel out.
    if (total.infinity)
        return kBadArgument;

    Bytes proof;
    // The parities come first and the 97-byte opening proof after them, so one change note gives
    // 98 bytes.
    appendParities(proof, change.points);
    if (!proveOpening(fromU64(change.valueSum), change.blindingSum, total, kWithdrawTag,
                      withdrawMessage(address20, amount, fee, change.points), proof))
        return kInternal;
    return deliver(proof, out, capacity, written);
}

int32_t qm_pool_verify_deposit(const uint8_t *body, intptr_t length, uint64_t amount)
{
    if (!body || length < 1)
        return kBadArgument;
    Reader in{body, size_t(length)};
    const size_t n = in.byte();
    const uint8_t *xs = in.take(32 * n);
    // A wrong length leaves the pointer null while in.ok stays true, so the check below tests the
    // pointers as well.
    const uint8_t *parities = in.u16() == n ? in.take(n) : nullptr;
    const uint8_t *signature = in.u16() == kSignatureSize ? in.take(kSignatureSize) : nullptr;
    std::vector<Point> points;
    // liftAll stands last so that it runs only once the pointers are known to be valid.
    if (!in.ok || n == 0 || !parities || !signature || !liftAll(xs, parities, n, points))
        return kBadArgument;
    const Point excess = addP(sum(points), negP(mulP(generatorH(), fromU64(amount))));
    if (excess.infinity)
        return kUnbalanced;
    // If the values did not add up to the amount, the excess would keep a multiple of H, and
    // nobody could know its key with respect to G.
    return verify(excess, kDepositTag, depositMessage(amount, points), signature) ? kOk : kUnbalanced;
}

int32_t qm_pool_verify_transfer(const uint8_t *body, intptr_t length, uint64_t fee)
{
    if (!body || length < 1)
        return kBadArgument;
    Reader in{body, size_t(length)};
    const size_t nIn = in.byte();
    const uint8_t *inXs = in.take(32 * nIn);
    const size_t nOut = in.byte();
    const uint8_t *outXs = in.take(32 * nOut);
    // The proof block must have exactly the size the two counts imply: input parities, output
    // parities, then the signature.
    const uint8_t *proof = in.u16() == nIn + nOut + kSignatureSize ? in.take(nIn + nOut + kSignatureSize) : nullptr;
    std::vector<Point> ins, outs;
    if (!in.ok || nIn == 0 || !proof || !liftAll(inXs, proof, nIn, ins) || !liftAll(outXs, proof + nIn, nOut, outs))
        return kBadArgument;
    const Point excess = addP(addP(sum(outs), mulP(generatorH(), fromU64(fee))), negP(sum(ins)));
    // Adds the same G as the builder, so the signature is checked against the shifted key.
    const Point kernel = addP(excess, mulG(fromU64(1)));
    if (kernel.infinity)
        return kUnbalanced;
    return verify(kernel, kTransferTag, transferMessage(fee, ins, outs), proof + nIn + nOut) ? kOk : kUnbalanced;
}

int32_t qm_pool_verify_withdraw(const uint8_t *inputs33, intptr_t nIn, const uint8_t *change32, intptr_t count,
                                const uint8_t *proof, intptr_t proofLength, const uint8_t *address20, uint64_t amount,
                                uint64_t fee)
{
    if (!inputs33 || !change32 || !proof || !address20 || nIn < 1 || count < 1 || count > 255
        || proofLength != intptr_t(count + kOpeningProofSize))
        return kBadArgument;
    std::vector<Point> ins, change;
    for (intptr_t i = 0; i < nIn; ++i) {
        auto p = parse(inputs33 + 33 * i);
        if (!p)
            return kBadArgument;
        ins.push_back(*p);
    }
    if (!liftAll(change32, proof, size_t(count), change))
        return kBadArgument;
    // The change took the balancing blinding: Σ change + (amount + fee)·H − Σ inputs is exactly zero.
    const Point paidOut = addP(mulP(generatorH(), fromU64(amount)), mulP(generatorH(), fromU64(fee)));
    const Point total = sum(change);
    if (!addP(addP(total, paidOut), negP(sum(ins))).infinity)
        return kUnbalanced;
    if (total.infinity)
        return kBadArgument;
    // The balance alone is not bound to a payee. The opening proof shows knowledge of the value
    // and blinding behind the change and ties them to the address, amount and fee.
    return verifyOpening(total, kWithdrawTag, withdrawMessage(address20, amount, fee, change), proof + count)
        ? kOk
        : kUnbalanced;
}

} // extern "C"
