/*
 * Reads a country's treasury and proposals from the politics contract and sends the actions on
 * them, plus supplies for the army depot. Reads go through _lees to the chain, and sends go
 * through _zend to the shared SpelBook, which is given this contract's error texts. Before
 * sending, an action checks its input and then the chain's current state, and throws a
 * SpelException with a readable reason when a rule is not met. Those checks are a snapshot: the
 * chain can still change before the transaction lands. The coroutines hold a shared pointer to the
 * book, so it must be created through maak.
 */
#include "spel/politiek_book.h"

#include "crypto/units.h"
#include "services/api_service.h"
#include "spel/spel_keten5.h"

#include <QRegularExpression>

#include <exception>

namespace qm {

namespace {

using Json = SpelKeten::Json;

const QString politiekBevrorenTekst = QStringLiteral("the politics contract is frozen by its guardian: nothing moves");
const QString politiekNietOpen = QStringLiteral("that proposal is no longer open — refresh");

QString politiekGetal(const BigInt &value) { return QString::fromStdString(value.str()); }

// For answers that hold a single value: the first 32-byte word as a number.
BigInt politiekWoord(const QString &answer) { return PolitiekKeten::_woorden(answer, 1)[0]; }

SpelFoutTabel politiekTabel()
{
    return [](const QString &error) { return PolitiekKeten::foutTekst(error); };
}

} // namespace

// The addresses are compared as text, so letter case matters; stand() stores speler in lower case.
bool SchatkistStand::hoofd() const { return land.heeftHoofd() && land.hoofdAdres == speler; }

bool SchatkistStand::financien() const
{
    // The zero address is excluded, or a player given as zero would match a country whose minister
    // field is zero.
    return land.ministerAdres == speler && speler != QStringLiteral("0x") + QString(40, u'0');
}

std::shared_ptr<PolitiekBook> PolitiekBook::maak(RpcFunctie rpc, std::shared_ptr<SpelBook> spel)
{
    // The book must be owned by a shared_ptr from the start: the coroutines call
    // shared_from_this(), which throws when no shared_ptr owns the object.
    return std::shared_ptr<PolitiekBook>(new PolitiekBook(std::move(rpc), std::move(spel)));
}

// ---- private steps --------------------------------------------------------------------------------

QCoro::Task<QString> PolitiekBook::_lees(QString contract, QString data)
{
    // Held in the coroutine frame, this keeps the book and its rpc alive while the call is
    // suspended, even if the caller drops its own pointer.
    auto zelf = shared_from_this();
    QString answer = co_await spelEthCall(rpc, std::move(contract), std::move(data));
    co_return answer;
}

QCoro::Task<QString> PolitiekBook::_zend(QString player, SpelTekenaar signer, QString contract, QString data)
{
    auto zelf = shared_from_this();
    const QString hash = co_await spel->zend(player, data, contract, std::move(signer), politiekTabel());
    co_return hash;
}

// Throws on a code such as "nl" or "NLD". Callers run it first, before the code goes into a
// contract call or a word comparison.
void PolitiekBook::_land(const QString &code)
{
    static const QRegularExpression vorm(QStringLiteral("^[A-Z]{2}$"));
    if (!vorm.match(code).hasMatch())
        throw SpelException(QStringLiteral("not a country code"));
}

// The time of the latest block, in seconds. Voting and execution are measured against this and not
// the device's clock, which may be off.
QCoro::Task<std::int64_t> PolitiekBook::_tijd()
{
    auto zelf = shared_from_this();
    Json params = Json::array();
    params.push_back("latest");
    params.push_back(false);
    const Json block = co_await rpc(QStringLiteral("eth_getBlockByNumber"), std::move(params));
    BigInt seconds = 0;
    if (block.is_object() && block.contains("timestamp")) {
        // The timestamp may come as hex or as decimal text: "0x10" gives 16, and "16" gives the
        // same. The length limit is tested before the decimal parse. Text that fits neither form
        // leaves seconds at 0, which is refused below.
        const QString text = ApiService::jsonTekst(block["timestamp"]);
        if (text.startsWith(QLatin1String("0x"))) {
            if (const auto value = readHexNumber(QStringView(text).mid(2)))
                seconds = *value;
        } else if (!text.isEmpty() && text.size() <= kMaxDecimalDigits && allDecimalDigits(text)) {
            seconds = readDecimal(text);
        }
    }
    // The lower bound catches a missing or unreadable timestamp, and the upper one keeps the cast
    // to 64 bits within range.
    if (seconds < 1 || seconds > BigInt(INT64_MAX))
        throw SpelException(QStringLiteral("the chain did not say what time it is"));
    co_return static_cast<std::int64_t>(seconds);
}

QCoro::Task<bool> PolitiekBook::_bevroren()
{
    auto zelf = shared_from_this();
    const QString answer = co_await _lees(PolitiekKeten::politics, PolitiekKeten::frozen());
    co_return politiekWoord(answer) != 0;
}

// ---- reads ----------------------------------------------------------------------------------------

QCoro::Task<PolitiekVoorstel> PolitiekBook::voorstel(std::int64_t id)
{
    auto zelf = shared_from_this();
    co_await spel->controleer();
    const QString countAnswer = co_await _lees(PolitiekKeten::politics, PolitiekKeten::proposalCount());
    const BigInt count = politiekWoord(countAnswer);
    // Ids run from 1 up to and including the count: with a count of 7, id 7 is read, while 0 and 8
    // are refused.
    if (id < 1 || BigInt(id) > count)
        throw SpelException(QStringLiteral("there is no such proposal"));
    const QString answer = co_await _lees(PolitiekKeten::politics, PolitiekKeten::proposal(BigInt(id)));
    co_return PolitiekKeten::voorstel(id, answer);
}

// Gathers the state in three rounds of reads, because each round needs answers from the one
// before: first the country, player and counters, then the treasury balance and the newest
// proposals, then the player's votes. A max of 0 skips the proposals, which is how the sends use
// it.
QCoro::Task<SchatkistStand> PolitiekBook::stand(QString code, QString player, int max)
{
    auto zelf = shared_from_this();
    _land(code);
    co_await spel->controleer();
    SchatkistStand out;
    out.speler = player.toLower();
    // The country code in the word form in which proposals and player records carry it, for the
    // comparisons below.
    const QString key = _hexWoord(code);

    // The tasks start when they are created, so the reads of one round overlap. Answers are picked
    // by position further down (a[0] is the country, a[6] the player), so a new read belongs at
    // the end, or the indexes must move with it.
    std::vector<QCoro::Task<QString>> reads;
    reads.push_back(_lees(PolitiekKeten::politics, PolitiekKeten::countries(code)));
    reads.push_back(_lees(PolitiekKeten::politics, PolitiekKeten::treasury()));
    reads.push_back(_lees(PolitiekKeten::politics, PolitiekKeten::capLeft(code)));
    reads.push_back(_lees(PolitiekKeten::politics, PolitiekKeten::allowance(code, out.speler)));
    reads.push_back(_lees(PolitiekKeten::politics, PolitiekKeten::frozen()));
    reads.push_back(_lees(PolitiekKeten::politics, PolitiekKeten::proposalCount()));
    reads.push_back(_lees(SpelKeten::spel, SpelKeten::players(out.speler)));
    const std::vector<QString> a = co_await spelAlleLezen(std::move(reads));

    out.land = PolitiekKeten::land(code, a[0]);
    const BigInt schatkistWoord = politiekWoord(a[1]);
    // An address fills 160 bits, so a larger word cannot be one and is refused before it is used
    // as a call target.
    if (schatkistWoord >= (BigInt(1) << 160))
        throw SpelException(QStringLiteral("Politics answered a treasury that is no address"));
    const QString schatkist = PolitiekKeten::_adres(schatkistWoord);
    const BigInt count = politiekWoord(a[5]);
    // The bound keeps the casts to a 64-bit id below within range.
    if (count > (BigInt(1) << 31))
        throw SpelException(QStringLiteral("Politics answered an impossible count"));

    std::vector<std::int64_t> ids;
    // Newest first: a count of 12 and a max of 5 give ids 12 down to 8. These are the newest of
    // all countries together, so after the filter on country fewer than max may remain, or none.
    for (std::int64_t id = static_cast<std::int64_t>(count); id >= 1 && id > static_cast<std::int64_t>(count) - max; --id)
        ids.push_back(id);
    std::vector<QCoro::Task<QString>> tweede;
    // The balance takes position 0, which is why proposal i is found at b[1 + i].
    tweede.push_back(_lees(schatkist, PolitiekKeten::schatkistSaldo(code)));
    for (std::int64_t id : ids)
        tweede.push_back(_lees(PolitiekKeten::politics, PolitiekKeten::proposal(BigInt(id))));
    const std::vector<QString> b = co_await spelAlleLezen(std::move(tweede));

    for (std::size_t i = 0; i < ids.size(); ++i) {
        PolitiekVoorstel p = PolitiekKeten::voorstel(ids[i], b[1 + i]);
        if (p.land == key && p.status != VoorstelStatus::geen)
            out.voorstellen.push_back(std::move(p));
    }
    // Votes are asked only for open proposals that have a parliament. Both lists grow together, so
    // c[i] belongs to stemmingen[i].
    std::vector<std::int64_t> stemmingen;
    std::vector<QCoro::Task<QString>> derde;
    for (const PolitiekVoorstel &p : out.voorstellen) {
        if (p.status == VoorstelStatus::open && p.parlement > 0) {
            stemmingen.push_back(p.id);
            derde.push_back(_lees(PolitiekKeten::politics, PolitiekKeten::voted(BigInt(p.id), out.speler)));
        }
    }
    const std::vector<QString> c = co_await spelAlleLezen(std::move(derde));

    const std::vector<BigInt> speler = PolitiekKeten::_woorden(a[6], 2);
    // A citizen of this country needs both a nonzero first word and this country in the second; a
    // player registered elsewhere gives false.
    out.burger = speler[0] != 0 && PolitiekKeten::_w32(speler[1]) == key;
    out.saldo = politiekWoord(b[0]);
    out.capRest = politiekWoord(a[2]);
    out.envelop = politiekWoord(a[3]);
    out.bevroren = politiekWoord(a[4]) != 0;
    out.nu = co_await _tijd();
    for (std::size_t i = 0; i < stemmingen.size(); ++i) {
        if (politiekWoord(c[i]) != 0)
            out.gestemd.insert(stemmingen[i]);
    }
    co_return out;
}

// ---- sends ----------------------------------------------------------------------------------------

QCoro::Task<QString> PolitiekBook::stelVoor(bool envelop, QString player, QString code, QString memo, QString payee,
                                            SpelTekenaar signer, BigInt amount)
{
    auto zelf = shared_from_this();
    _land(code);
    if (amount <= 0)
        throw SpelException(QStringLiteral("give an amount above zero"));
    const QString m = PolitiekKeten::memo(memo);
    // The call data is built before the first chain read, so an argument that the builders refuse
    // costs no network traffic.
    const QString data = envelop ? PolitiekKeten::proposeEnvelope(code, payee, amount, m)
                                 : PolitiekKeten::propose(code, payee, amount, m);
    // Trimming and lower-casing also catch a zero address typed with spaces around it or with
    // "0X".
    if (payee.trimmed().toLower() == QStringLiteral("0x") + QString(40, u'0'))
        throw SpelException(QStringLiteral("give an address to pay"));
    const SchatkistStand s = co_await stand(code, player, 0);
    if (s.bevroren)
        throw SpelException(politiekBevrorenTekst);
    if (!s.hoofd())
        throw SpelException(QStringLiteral("only the head of this country can propose (on chain)"));
    // The limit counts the open proposals of the whole country, not those of this player.
    if (s.land.openVoorstellen >= 5)
        throw SpelException(QStringLiteral("this country already has 5 open proposals — wait for one to close"));
    // Multiplying both sides avoids rounding: with 1005 units in the treasury, 100 passes (1000000
    // against 1005000) and 101 is refused (1010000). An envelope is not held to this share here.
    if (!envelop && amount * 10000 > s.saldo * 1000)
        throw SpelException(QStringLiteral("the treasury holds ") + _qmk(s.saldo)
                            + QStringLiteral(" QUEN: a payment above 10 % of it (") + _qmk(s.saldo * 1000 / 10000)
                            + QStringLiteral(") can never be paid"));
    const QString hash = co_await _zend(player, std::move(signer), PolitiekKeten::politics, data);
    co_return hash;
}

QCoro::Task<QString> PolitiekBook::besteedEnvelop(QString player, QString code, QString memo, QString payee,
                                                  SpelTekenaar signer, BigInt amount)
{
    auto zelf = shared_from_this();
    _land(code);
    if (amount <= 0)
        throw SpelException(QStringLiteral("give an amount above zero"));
    const QString data = PolitiekKeten::spendEnvelope(code, payee, amount, PolitiekKeten::memo(memo));
    if (payee.trimmed().toLower() == QStringLiteral("0x") + QString(40, u'0'))
        throw SpelException(QStringLiteral("give an address to pay"));
    const SchatkistStand s = co_await stand(code, player, 0);
    if (s.bevroren)
        throw SpelException(politiekBevrorenTekst);
    // The allowance is itself the permission: no office is checked, and a player without one reads
    // 0, so an amount above zero is refused.
    if (s.envelop < amount)
        throw SpelException(QStringLiteral("your envelope holds ") + _qmk(s.envelop) + QStringLiteral(" QUEN"));
    // An envelope payment falls under the same limit of 5 open proposals as an ordinary one.
    if (s.land.openVoorstellen >= 5)
        throw SpelException(QStringLiteral("this country already has 5 open proposals — wait for one to close"));
    const QString hash = co_await _zend(player, std::move(signer), PolitiekKeten::politics, data);
    co_return hash;
}

QCoro::Task<QString> PolitiekBook::trekIn(std::int64_t id, QString player, SpelTekenaar signer)
{
    auto zelf = shared_from_this();
    const PolitiekVoorstel p = co_await voorstel(id);
    if (p.status != VoorstelStatus::open)
        throw SpelException(politiekNietOpen);
    // The proposer is compared in lower case, so a checksummed player address still matches.
    if (p.indiener != player.toLower())
        throw SpelException(QStringLiteral("only who proposed it can withdraw it"));
    const QString hash = co_await _zend(player, std::move(signer), PolitiekKeten::politics, PolitiekKeten::withdraw(BigInt(id)));
    co_return hash;
}

QCoro::Task<QString> PolitiekBook::stem(QStringList proof, std::int64_t id, QString player, SpelTekenaar signer, bool voor)
{
    auto zelf = shared_from_this();
    const PolitiekVoorstel p = co_await voorstel(id);
    if (p.status != VoorstelStatus::open)
        throw SpelException(politiekNietOpen);
    // A parliament size of 0 means that this proposal is not decided by a vote.
    if (p.parlement < 1)
        throw SpelException(QStringLiteral("there is no vote on this proposal"));
    const std::int64_t nu = co_await _tijd();
    // Voting ends at the moment voerUit begins to accept: with an eta of 1000, a vote passes at
    // 999 and execution from 1000 on.
    if (nu >= p.eta)
        throw SpelException(QStringLiteral("voting on this proposal has closed"));
    const QString lower = player.toLower();
    const QString votedAnswer = co_await _lees(PolitiekKeten::politics, PolitiekKeten::voted(BigInt(id), lower));
    if (politiekWoord(votedAnswer) != 0)
        throw SpelException(QStringLiteral("you already voted on this proposal"));
    // Checked on the device against the root stored in the proposal, so membership counts as it
    // was when the proposal was made, not as it is now.
    if (!PolitiekKeten::lidKlopt(proof, p.wortel, lower))
        throw SpelException(QStringLiteral("you were not in parliament when this was proposed (the proof does not open it)"));
    const bool bevroren = co_await _bevroren();
    if (bevroren)
        throw SpelException(politiekBevrorenTekst);
    const QString hash = co_await _zend(player, std::move(signer), PolitiekKeten::politics,
                                        PolitiekKeten::vote(BigInt(id), voor, proof));
    co_return hash;
}

QCoro::Task<QString> PolitiekBook::tekenMee(std::int64_t id, QString player, QString code, SpelTekenaar signer)
{
    auto zelf = shared_from_this();
    _land(code);
    const PolitiekVoorstel p = co_await voorstel(id);
    // An id is unique across countries, so without this test a proposal of another country could
    // pass under the code given here.
    if (p.land != _hexWoord(code))
        throw SpelException(QStringLiteral("that proposal belongs to another country"));
    if (p.status != VoorstelStatus::open)
        throw SpelException(politiekNietOpen);
    // A countersignature exists only under regimes 0 and 1, and never for a payment out of an
    // envelope.
    if ((p.regime != 0 && p.regime != 1) || p.soort == VoorstelSoort::envelopBetaling)
        throw SpelException(QStringLiteral("there is no countersignature on this proposal"));
    if (p.medeGetekend)
        throw SpelException(QStringLiteral("it is already countersigned"));
    // Only the country's own record is needed for the minister, so this is one read instead of the
    // rounds of stand().
    const QString landAnswer = co_await _lees(PolitiekKeten::politics, PolitiekKeten::countries(code));
    const PolitiekLand land = PolitiekKeten::land(code, landAnswer);
    if (land.ministerAdres != player.toLower())
        throw SpelException(QStringLiteral("only the finance minister of this country can countersign"));
    const bool bevroren = co_await _bevroren();
    if (bevroren)
        throw SpelException(politiekBevrorenTekst);
    const QString hash = co_await _zend(player, std::move(signer), PolitiekKeten::politics,
                                        PolitiekKeten::countersign(BigInt(id)));
    co_return hash;
}

// Executes an open proposal once its time has come. The player's office is not checked here, nor
// the outcome of a vote or a countersignature.
QCoro::Task<QString> PolitiekBook::voerUit(std::int64_t id, QString player, SpelTekenaar signer)
{
    auto zelf = shared_from_this();
    const PolitiekVoorstel p = co_await voorstel(id);
    if (p.status != VoorstelStatus::open)
        throw SpelException(politiekNietOpen);
    const std::int64_t nu = co_await _tijd();
    if (nu < p.eta)
        throw SpelException(QStringLiteral("too early: its time has not come yet"));
    const bool bevroren = co_await _bevroren();
    if (bevroren)
        throw SpelException(politiekBevrorenTekst);
    const QString hash = co_await _zend(player, std::move(signer), PolitiekKeten::politics, PolitiekKeten::execute(BigInt(id)));
    co_return hash;
}

QCoro::Task<QString> PolitiekBook::lever5(QString target, BigInt amount, QString player, int resource,
                                          SpelTekenaar signer, SpelVoortgang status)
{
    auto zelf = shared_from_this();
    // Leaves 0 to 6 and 8. This also guards the index into namen() below, where a negative number
    // would turn into a huge one.
    if (resource < 0 || resource > 8 || resource == 7)
        throw SpelException(QStringLiteral("the army depot does not take that"));
    if (amount <= 0)
        throw SpelException(QStringLiteral("give an amount above zero"));
    static const QRegularExpression doelVorm(QStringLiteral("^0x[0-9a-f]{64}$"));
    // The target is a full 32-byte word in lower-case hex; all zeros has the right form but names
    // no army.
    if (!doelVorm.match(target).hasMatch() || target == QStringLiteral("0x") + QString(64, u'0'))
        throw SpelException(QStringLiteral("no army to supply"));
    const QString token = SpelKeten5::token(resource);
    const QString naam = SpelKeten5::namen()[static_cast<std::size_t>(resource)];
    const QString data = PolitiekKeten::supply(target, token, amount);
    co_await spel->controleer();
    const QString balanceAnswer = co_await _lees(token, SpelKeten::balanceOf(player));
    // Checked before the approval, so a wallet that holds too little is refused before anything is
    // signed.
    const BigInt balance = politiekWoord(balanceAnswer);
    if (balance < amount)
        throw SpelException(QStringLiteral("you have ") + politiekGetal(balance) + QStringLiteral(" ") + naam
                            + QStringLiteral(" in your wallet"));
    const SpelGrondstof grondstof{naam, QString(), token};
    // The depot is approved for exactly this amount before the supply call is sent. The signer is
    // not moved here, because _zend below still needs it.
    co_await spel->_keurGoed(player, grondstof, PolitiekKeten::depot, amount, signer, status);
    // The progress callback is optional, and calling an empty one would fail.
    if (status)
        status(QStringLiteral("burning ") + politiekGetal(amount) + QStringLiteral(" ") + naam + QStringLiteral(" for the army"));
    const QString hash = co_await _zend(player, std::move(signer), PolitiekKeten::depot, data);
    co_return hash;
}

} // namespace qm
