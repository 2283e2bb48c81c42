/*
 * Turns country politics into hex calldata and contract answers back into structs; it sends
 * nothing and keeps no state beyond constants built once. A call goes through a builder, which
 * pairs a selector with typed arguments and leaves the ABI layout to SpelKeten. An answer goes the
 * other way: it is cut into 256-bit words, the narrow ones are held to their Solidity width, and
 * then the fields are filled. Answers and memos that do not fit raise SpelException, while a
 * membership proof that does not fit gives false.
 */
#include "spel/politiek_keten.h"

#include "crypto/abi.h"
#include "crypto/keccak.h"

#include <QStringDecoder>

namespace qm {

namespace {

// Each use expands to its own lambda with its own static, so a selector is computed once per call
// site. The signature must be a string literal in canonical form, without spaces or argument
// names, because the selector is taken from the text itself.
#define QM_SELECTOR_P(signature)                                                  \
    [] () -> const QString & {                                                    \
        static const QString value = Erc::selector(QStringLiteral(signature));    \
        return value;                                                             \
    }()

// Gives the first value that no longer fits, 2^bits. Widths other than 8, 32 and 64 get 2^160, the
// size of an address, so a new width needs its own case.
const BigInt &politiekGrens(int bits)
{
    static const BigInt b8 = BigInt(1) << 8, b32 = BigInt(1) << 32, b64 = BigInt(1) << 64, b160 = BigInt(1) << 160;
    switch (bits) {
    case 8: return b8;
    case 32: return b32;
    case 64: return b64;
    default: return b160;
    }
}

// An empty string passes, so callers test for 64 digits first.
bool politiekHexCijfers(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace

// The names stand in the order of the enum's values and the index is not checked, so a new kind
// needs its name at the same position. Value 1 gives "VoorstelSoort.envelop".
QString tekstVan(VoorstelSoort soort)
{
    static const char *namen[] = {"betaling", "envelop", "envelopBetaling"};
    return QStringLiteral("VoorstelSoort.") + QString::fromLatin1(namen[static_cast<int>(soort)]);
}

QString tekstVan(VoorstelStatus status)
{
    static const char *namen[] = {"geen", "open", "uitgevoerd", "geblokkeerd", "mislukt", "geannuleerd", "ingetrokken"};
    return QStringLiteral("VoorstelStatus.") + QString::fromLatin1(namen[static_cast<int>(status)]);
}

// An empty seat is the zero address. The comparison is on text, which works because _adres writes
// 0x plus exactly 40 digits.
bool PolitiekLand::heeftHoofd() const { return hoofdAdres != QStringLiteral("0x") + QString(40, u'0'); }

const QString PolitiekKeten::politics = QStringLiteral("0xa2280147b9118aaaa820729c6512cfdef844a3bf");
const QString PolitiekKeten::depot = QStringLiteral("0xf4a66daf350deb51bce67f9bdec9dfa2d42b3047");

// ---- calls ----------------------------------------------------------------------------------------

QString PolitiekKeten::propose(const QString &code, const QString &payee, const BigInt &amount, const QString &memo)
{
    // The arguments must stand in the order of the signature. The country code becomes its 32-byte
    // key here, but memo goes in as it is and must already be 32 bytes of hex, as memo() returns
    // it.
    return SpelKeten::_call(QM_SELECTOR_P("propose(bytes32,address,uint256,bytes32)"),
                            {AbiB32{_hexWoord(code)}, AbiAdres{payee}, AbiUint{amount}, AbiB32{memo}});
}

QString PolitiekKeten::proposeEnvelope(const QString &code, const QString &holder, const BigInt &amount, const QString &memo)
{
    return SpelKeten::_call(QM_SELECTOR_P("proposeEnvelope(bytes32,address,uint256,bytes32)"),
                            {AbiB32{_hexWoord(code)}, AbiAdres{holder}, AbiUint{amount}, AbiB32{memo}});
}

QString PolitiekKeten::spendEnvelope(const QString &code, const QString &payee, const BigInt &amount, const QString &memo)
{
    return SpelKeten::_call(QM_SELECTOR_P("spendEnvelope(bytes32,address,uint256,bytes32)"),
                            {AbiB32{_hexWoord(code)}, AbiAdres{payee}, AbiUint{amount}, AbiB32{memo}});
}

QString PolitiekKeten::withdraw(const BigInt &id) { return SpelKeten::_call(QM_SELECTOR_P("withdraw(uint256)"), {AbiUint{id}}); }

QString PolitiekKeten::vote(const BigInt &id, bool voor, const QStringList &proof)
{
    // An ABI bool is a full word holding 0 or 1, so the vote is encoded as a uint.
    return SpelKeten::_call(QM_SELECTOR_P("vote(uint256,bool,bytes32[])"),
                            {AbiUint{id}, AbiUint{BigInt(voor ? 1 : 0)}, AbiB32Lijst{proof}});
}

QString PolitiekKeten::countersign(const BigInt &id)
{
    return SpelKeten::_call(QM_SELECTOR_P("countersign(uint256)"), {AbiUint{id}});
}

QString PolitiekKeten::execute(const BigInt &id) { return SpelKeten::_call(QM_SELECTOR_P("execute(uint256)"), {AbiUint{id}}); }

QString PolitiekKeten::supply(const QString &target, const QString &token, const BigInt &amount)
{
    // Unlike the country code in the other calls, target is not converted: it must already be a
    // 32-byte word, such as natieDoel returns.
    return SpelKeten::_call(QM_SELECTOR_P("supply(bytes32,address,uint256)"),
                            {AbiB32{target}, AbiAdres{token}, AbiUint{amount}});
}

QString PolitiekKeten::proposal(const BigInt &id) { return SpelKeten::_call(QM_SELECTOR_P("proposal(uint256)"), {AbiUint{id}}); }

// A call without arguments is just its four-byte selector.
QString PolitiekKeten::proposalCount() { return QM_SELECTOR_P("proposalCount()"); }

QString PolitiekKeten::countries(const QString &code)
{
    return SpelKeten::_call(QM_SELECTOR_P("countries(bytes32)"), {AbiB32{_hexWoord(code)}});
}

QString PolitiekKeten::voted(const BigInt &id, const QString &address)
{
    return SpelKeten::_call(QM_SELECTOR_P("voted(uint256,address)"), {AbiUint{id}, AbiAdres{address}});
}

QString PolitiekKeten::frozen() { return QM_SELECTOR_P("frozen()"); }

QString PolitiekKeten::treasury() { return QM_SELECTOR_P("TREASURY()"); }

QString PolitiekKeten::capLeft(const QString &code)
{
    return SpelKeten::_call(QM_SELECTOR_P("capLeft(bytes32)"), {AbiB32{_hexWoord(code)}});
}

QString PolitiekKeten::allowance(const QString &code, const QString &holder)
{
    return SpelKeten::_call(QM_SELECTOR_P("allowance(bytes32,address)"), {AbiB32{_hexWoord(code)}, AbiAdres{holder}});
}

QString PolitiekKeten::schatkistSaldo(const QString &code)
{
    // This balanceOf takes a country key, so its selector differs from that of the ERC-20
    // balanceOf(address).
    return SpelKeten::_call(QM_SELECTOR_P("balanceOf(bytes32)"), {AbiB32{_hexWoord(code)}});
}

// ---- answers --------------------------------------------------------------------------------------

std::vector<BigInt> PolitiekKeten::_woorden(const QString &answer, std::size_t n) { return SpelKeten::uints(answer, n); }

// A word is 256 bits wide whatever its declared type, so the limit is checked before a cast could
// cut the value. With 8 bits, 255 passes and 256 throws.
void PolitiekKeten::_past(const BigInt &word, int bits)
{
    if (word >= politiekGrens(bits))
        throw SpelException(QStringLiteral("the chain answered a value out of its type"));
}

// Keeps the last 20 of the 32 bytes. The first 12 are dropped without a look, which is why
// _past(word, 160) has to run first.
QString PolitiekKeten::_adres(const BigInt &word)
{
    return QStringLiteral("0x") + bytesToHex(ByteView(padTo32(word)).subspan(12));
}

QString PolitiekKeten::_w32(const BigInt &word) { return QStringLiteral("0x") + bytesToHex(padTo32(word)); }

PolitiekVoorstel PolitiekKeten::voorstel(std::int64_t id, const QString &answer)
{
    // The words are read by position. All checks run before the first field is filled, so a
    // malformed answer never yields half a proposal.
    const std::vector<BigInt> w = _woorden(answer, 15);
    const SpelException nietEen(QStringLiteral("the chain answered a proposal that is not one"));
    _past(w[1], 160);
    _past(w[2], 160);
    // These are the highest enum values. Without the test the casts below could make values
    // without a name, and tekstVan would read past its array.
    if (w[5] > 2 || w[6] > 6)
        throw nietEen;
    _past(w[7], 8);
    if (w[8] > 1)
        throw nietEen;
    _past(w[9], 64);
    _past(w[10], 64);
    _past(w[12], 32);
    _past(w[13], 32);
    _past(w[14], 32);
    PolitiekVoorstel out;
    out.id = id;
    out.land = _w32(w[0]);
    out.indiener = _adres(w[1]);
    out.ontvanger = _adres(w[2]);
    out.bedrag = w[3];
    out.memo = _w32(w[4]);
    out.soort = static_cast<VoorstelSoort>(static_cast<int>(w[5]));
    out.status = static_cast<VoorstelStatus>(static_cast<int>(w[6]));
    out.regime = static_cast<int>(w[7]);
    out.medeGetekend = w[8] == 1;
    // A time stamp of 2^63 or more cannot be a chain time; it is read as never.
    out.eta = w[10] > BigInt(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(w[10]);
    out.wortel = _w32(w[11]);
    out.parlement = static_cast<std::int64_t>(w[12]);
    out.voor = static_cast<std::int64_t>(w[13]);
    out.tegen = static_cast<std::int64_t>(w[14]);
    return out;
}

PolitiekLand PolitiekKeten::land(const QString &code, const QString &answer)
{
    // The first five of the nine words fill fields; code is the caller's own and is not read from
    // the answer.
    const std::vector<BigInt> w = _woorden(answer, 9);
    _past(w[0], 160);
    _past(w[1], 160);
    _past(w[2], 8);
    _past(w[3], 8);
    _past(w[4], 32);
    _past(w[6], 64);
    PolitiekLand out;
    out.code = code;
    out.hoofdAdres = _adres(w[0]);
    out.ministerAdres = _adres(w[1]);
    out.regime = static_cast<int>(w[2]);
    out.openVoorstellen = static_cast<int>(w[3]);
    out.parlement = static_cast<std::int64_t>(w[4]);
    return out;
}

// ---- memos, membership, targets -----------------------------------------------------------------

QString PolitiekKeten::memo(const QString &text)
{
    // The limit counts UTF-8 bytes, not characters: 16 times "é" is 32 bytes and fits, 17 times is
    // 34 and is refused rather than cut. Surrounding blanks are removed first and do not count.
    const QByteArray bytes = text.trimmed().toUtf8();
    if (bytes.size() > 32)
        throw SpelException(QStringLiteral("the memo is longer than 32 bytes"));
    Bytes out(bytes.begin(), bytes.end());
    // Zeros go on the right: "ok" becomes 6f6b and 30 zero bytes. Empty text gives 32 zeros, which
    // memoTekst reads as empty again.
    out.resize(32, 0);
    return QStringLiteral("0x") + bytesToHex(out);
}

QString PolitiekKeten::memoTekst(const QString &memo)
{
    // The reverse of memo(), for bytes that need not be text at all. A value that is not 32 bytes
    // of hex throws; one that does not read as plain text is shown by its first four bytes, such
    // as 0xdeadbeef….
    QString digits = memo;
    if (digits.startsWith(QLatin1String("0x")))
        digits.remove(0, 2);
    if (digits.size() != 64 || !politiekHexCijfers(digits))
        throw SpelException(QStringLiteral("not a 32-byte value"));
    Bytes bytes = hexToBytes(digits.toLower());
    // Built before the zeros are stripped, while there are surely four bytes to take.
    const QString kop = QStringLiteral("0x") + bytesToHex(ByteView(bytes).subspan(0, 4)) + QStringLiteral("…");
    // Only zeros at the end are padding. A zero inside the text stays and is caught by the control
    // character test below.
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    if (bytes.empty())
        return {};
    // Stateless makes a UTF-8 sequence that is cut off at the end an error instead of something
    // kept for a next piece. Decoding runs when the result becomes a QString, so hasError() has a
    // meaning only after that.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    if (decoder.hasError())
        return kop;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return kop;
    }
    return text;
}

// The address is padded to a 32-byte word and hashed twice. The tree behind the root must use the
// same leaf, or no proof matches; the second hash keeps leaves apart from inner nodes.
Knoop PolitiekKeten::blad(const QString &address)
{
    const Bytes encoded = abiEncodeBytes({AbiAdres{address}});
    const Hash256 once = keccak256Raw(encoded);
    return keccak256Raw(once);
}

bool PolitiekKeten::lidKlopt(const QStringList &proof, const QString &root, const QString &address)
{
    // At most 20 siblings are accepted, enough for 2^20 = 1048576 leaves, which also bounds the
    // hashing.
    if (proof.size() >= 21)
        return false;
    Knoop node;
    try {
        // An address that cannot be encoded is no member: the caller gets false, not an exception.
        node = blad(address);
    } catch (const SpelException &) {
        return false;
    }
    // Climbs from the leaf to the root, joining one sibling per level. A proof does not say left
    // or right, so _knoop gets just the two hashes.
    for (const QString &element : proof) {
        QString digits = element;
        if (digits.startsWith(QLatin1String("0x")))
            digits.remove(0, 2);
        digits = digits.toLower();
        if (digits.size() != 64 || !politiekHexCijfers(digits))
            return false;
        const Bytes sibling = hexToBytes(digits);
        Knoop s;
        // The copy has no bound of its own; the 64-digit test above guarantees the 32 bytes that
        // fit in s.
        std::copy(sibling.begin(), sibling.end(), s.begin());
        node = StedenBoom::_knoop(node, s);
    }
    // With an empty proof the root must be the leaf itself, a parliament of one.
    return QStringLiteral("0x") + bytesToHex(node) == root.toLower();
}

// The prefix makes this word differ from the country key, which is _hexWoord of the code alone, so
// the two are not interchangeable.
QString PolitiekKeten::natieDoel(const QString &code) { return _hexWoord(QStringLiteral("natie:") + code); }

// nullopt means the error is not in this table, so that the caller can try another one. The keys
// are error signatures with their argument types and must follow the contract's declarations to
// the letter.
std::optional<QString> PolitiekKeten::foutTekst(const QString &error)
{
    static const SpelContractFouten fouten{
        {"NotHead()", "only the head of this country can do that (on chain the seat may not be attested yet)"},
        {"NotFinance()", "only the finance minister of this country can countersign"},
        {"NotMember()", "you were not in parliament when this was proposed"},
        {"VotingClosed()", "voting on this proposal has closed"},
        {"AlreadyVoted()", "you already voted on this proposal"},
        {"TooManyOpen()", "this country already has 5 open proposals — wait for one to close"},
        {"CapReached(uint256,uint256)", "the 10 % a day cap of this treasury is reached — try tomorrow"},
        {"Frozen()", "the politics contract is frozen by its guardian: nothing moves"},
        {"NotOpen()", "that proposal is no longer open — refresh"},
        {"NoVoting()", "there is no vote or countersignature on this proposal"},
        {"NotProposer()", "only who proposed it can withdraw it"},
        {"TooEarly(uint256)", "too early: its time has not come yet"},
        {"OverAllowance(uint256,uint256)", "that is more than your envelope holds"},
        {"ZeroAddress()", "give an address to pay"},
        {"NotCitizen(address)", "you are not a citizen of this country on chain"},
        {"NotAResource(address)", "the army depot only takes the six game resources"},
        {"ZeroTarget()", "no army to supply"},
        {"BurnMismatch(uint256,uint256)", "the token burned another amount than asked — nothing counted"},
        {"NotPolitics()", "the treasury does not take orders from Politics yet (it activates 30 days after it was proposed)"},
        {"Insufficient(uint256,uint256)", "the treasury holds less than this payment"},
    };
    return fouten.tekstVoor(error);
}

} // namespace qm
