/*
 * Turns the state of a ChainFeed into plain maps and lists for four panels: consensus, health,
 * blocks and accounts. Each panel builder reads the feed once, builds a hero and rows with the
 * small helpers, and adds the frame state from chainFrameView. The builders change nothing in the
 * feed and keep no result, so a view is a snapshot of one moment. ChainPanels is the entry from
 * QML: it takes a QObject and, when that is no feed, uses an idle one.
 */
#include "chain_panels.h"

#include "app/chain_feed.h"
#include "chain/chain_format.h"
#include "crypto/qm_address.h"

#include <QVariantList>

#include <chrono>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Tones go into the maps as these words, not as colours, so their spelling is part of what the
// views hand over.
const QString kAccent = QStringLiteral("accent");
const QString kGood = QStringLiteral("good");
const QString kAttention = QStringLiteral("attention");
const QString kBad = QStringLiteral("bad");
const QString kFigures = QStringLiteral("figures");
const QString kDim = QStringLiteral("dim");
// Stands where there is no figure to show, as distinct from a zero.
const QString kDash = QStringLiteral("\u2014");

// Converts the application's Json to the standard nlohmann::json, the type in which the chain
// formatters get their values here.
nlohmann::json plain(const Json &value)
{
    return nlohmann::json(value);
}

// Returns a reference into object, or to a shared null when object is no object or lacks the name.
// Lookups therefore need no check beforehand, but the object must outlive the reference, so do not
// keep a result taken from a temporary.
const Json &member(const Json &object, const char *name)
{
    static const Json none;
    if (!object.is_object())
        return none;
    const auto found = object.find(name);
    return found == object.end() ? none : *found;
}

// A text member as it is; absent or null as empty; anything else in its text form.
QString textOf(const Json &object, const char *name)
{
    return ChainFeed::_str(member(object, name));
}

QVariantMap kpi(const QString &caption, const QString &value, const QString &tone)
{
    return {{QStringLiteral("caption"), caption}, {QStringLiteral("value"), value}, {QStringLiteral("tone"), tone}};
}

QVariantMap badge(const QString &text, const QString &tone)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("tone"), tone}};
}

// The badge is a QVariant and not a map, so that a panel can pass null and go without one.
QVariantMap hero(const QString &tone, const QString &icon, const QString &title, const QString &subtitle,
                 const QVariant &badgeView, const QVariantList &figures)
{
    return {{QStringLiteral("tone"), tone},         {QStringLiteral("icon"), icon},
            {QStringLiteral("title"), title},       {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("badge"), badgeView},   {QStringLiteral("figures"), figures}};
}

// Looks only at whether the feed is ok: a chain that answers but is unhealthy still says LIVE.
QVariantMap liveBadge(const ChainFeed &feed)
{
    return feed.ok() ? badge(QStringLiteral("LIVE"), kGood) : badge(QStringLiteral("OFFLINE"), kBad);
}

// A number's integer part; anything else 0.
std::int64_t wholeNumber(const Json &value)
{
    // A number sent as text counts as 0 too, as no text is parsed here.
    if (!value.is_number())
        return 0;
    return ChainFeed::_int(value);
}

} // namespace

// The state from which the frame is chosen: loading and hasDocument decide the mode, ok and lastOk
// the lost-contact line.
QVariantMap chainFrameView(const ChainFeed &feed)
{
    // Before the first good poll this is empty and goes out as null, which ChainFormat::staleLine
    // treats as no date.
    const auto &lastOk = feed.lastOk();
    return {{QStringLiteral("loading"), feed.loading()},
            {QStringLiteral("hasDocument"), feed.hasDocument()},
            {QStringLiteral("ok"), feed.ok()},
            {QStringLiteral("lastOk"), lastOk ? QVariant(*lastOk) : QVariant::fromValue(nullptr)},
            {QStringLiteral("error"), feed.error()}};
}

// True when the feed is healthy and at least two nodes report the same hash. It stops at the first
// node that differs from the first one.
bool chainAgreement(bool healthy, const Json &nodes)
{
    // A single node has nothing to agree with, so it never counts as agreement.
    if (!healthy || !nodes.is_object() || nodes.size() < 2)
        return false;
    std::optional<Json> first;
    // Needed beside first, because an empty first can also mean that the first node had no hash.
    bool seen = false;
    for (const auto &[name, node] : nodes.items()) {
        const Json &hash = member(node, "hash");
        // A missing hash and a null one are the same here, and differ from each real hash: "a"
        // next to none is no agreement.
        const std::optional<Json> one = hash.is_null() ? std::nullopt : std::optional<Json>(hash);
        if (!seen) {
            first = one;
            seen = true;
        } else if (one != first) {
            return false;
        }
    }
    return true;
}

// One validator's row. An offline node shows "offline" in place of its height, even if a height
// was sent.
QVariantMap chainValidatorRow(const QString &name, const Json &node)
{
    const Json &online = member(node, "online");
    // Only a real true counts; a missing value, a text or a number means offline.
    const bool on = online.is_boolean() && online.get<bool>();
    const QString validator = textOf(node, "validator");
    return {{QStringLiteral("name"), name.toUpper()},
            {QStringLiteral("online"), on},
            {QStringLiteral("validator"), validator.isEmpty() ? kDash : chainShort(validator, 8, 4)},
            {QStringLiteral("end"), on ? QStringLiteral("#") + textOf(node, "height") : QStringLiteral("offline")},
            {QStringLiteral("endTone"), on ? kFigures : kBad}};
}

QVariantMap chainFindingCard(const Json &finding)
{
    const Json &levelValue = member(finding, "level");
    // A finding without a level is a warning. Only the exact word "error" makes it serious; other
    // levels get the attention badge.
    const QString level = levelValue.is_null() ? QStringLiteral("warn") : ChainFeed::_str(levelValue);
    const bool serious = level == QLatin1String("error");
    return {{QStringLiteral("level"), level},
            {QStringLiteral("badge"), serious ? QStringLiteral("SERIOUS") : QStringLiteral("ATTENTION")},
            {QStringLiteral("tone"), serious ? kBad : kAttention},
            {QStringLiteral("what"), textOf(finding, "what")},
            {QStringLiteral("why"), textOf(finding, "why")}};
}

// One block's row. A zero is shown in words or as a dash and dimmed, so that blocks with
// transactions stand out.
QVariantMap chainBlockRow(const Json &block)
{
    const Json &transactions = member(block, "transactions");
    // Counts the entries in the list. If the member is missing or is no list, the block is shown
    // as empty.
    const qsizetype tx = transactions.is_array() ? static_cast<qsizetype>(transactions.size()) : 0;
    const std::int64_t gas = chainHex(plain(member(block, "gasUsed")));
    return {{QStringLiteral("number"), QStringLiteral("#") + QString::number(chainHex(plain(member(block, "number"))))},
            {QStringLiteral("hash"), chainShort(textOf(block, "hash"))},
            {QStringLiteral("tx"), tx != 0 ? QString::number(tx) + QStringLiteral(" tx") : QStringLiteral("empty")},
            {QStringLiteral("txTone"), tx != 0 ? kGood : kDim},
            {QStringLiteral("gas"), gas != 0 ? chainCount(gas) : kDash},
            {QStringLiteral("gasTone"), gas != 0 ? kFigures : kDim}};
}

QVariantMap chainAccountRow(const Json &account)
{
    // The code size tells a contract from an ordinary account: from 1 byte up the row gets the
    // document icon, otherwise the person.
    const std::int64_t code = wholeNumber(member(account, "codeSize"));
    const std::int64_t slotCount = wholeNumber(member(account, "storageSlots"));
    const Json &qmk = member(account, "qmkAddress");
    // The plain address is used only when qmkAddress is absent or null; an empty text there is not
    // replaced.
    const QString address = ChainFeed::_str(qmk.is_null() ? member(account, "address") : qmk);
    QString codeText;
    // A size of 120 with one storage slot gives "120 B · 1 slot". Without code the text stays
    // empty, whatever the number of slots.
    if (code > 0) {
        codeText = QString::number(code) + QStringLiteral(" B \u00b7 ") + QString::number(slotCount)
            + (slotCount == 1 ? QStringLiteral(" slot") : QStringLiteral(" slots"));
    }
    return {{QStringLiteral("icon"), code < 1 ? QStringLiteral("person") : QStringLiteral("document")},
            {QStringLiteral("iconTone"), code < 1 ? kDim : kAttention},
            {QStringLiteral("address"), shortAddress(address)},
            {QStringLiteral("code"), codeText},
            {QStringLiteral("balance"), chainQmkTekst(plain(member(account, "balance")))}};
}

// Counts the accounts that carry code. Elements that are no object and accounts without a codeSize
// are passed over, and something other than a list gives 0.
int chainContractCount(const Json &accounts)
{
    int count = 0;
    if (!accounts.is_array())
        return 0;
    for (const Json &account : accounts) {
        if (!account.is_object())
            continue;
        const auto code = account.find("codeSize");
        if (code == account.end())
            continue;
        // Read as a double, so that 0 and 0.0 are both taken as no code.
        if (code->is_number() && code->get<double>() == 0)
            continue;
        ++count;
    }
    return count;
}

// Withstanding f lying validators takes 3f + 1 of them in Byzantine agreement, so one liar needs
// four. With 3 the line says that only failure is covered.
QString chainToleranceLine(std::int64_t nodesTotal)
{
    if (nodesTotal < 4) {
        return QString::number(nodesTotal)
            + QStringLiteral(" validator(s): this covers failure, not lying. Protection against a lying validator needs at least four.");
    }
    return QStringLiteral("With ") + QString::number(nodesTotal)
        + QStringLiteral(" validators this chain can withstand a validator that actively lies.");
}

// Builds the consensus panel: counts and agreement in the hero, a row for each node, and a note on
// what this number of validators can withstand.
QVariantMap consensusPanelView(const ChainFeed &feed)
{
    const Json nodes = feed.nodes();
    const bool agree = chainAgreement(feed.healthy(), nodes);
    // Being out of contact outweighs the rest: the tone is bad without an ok feed, accent when
    // healthy and attention in between.
    const QString tone = !feed.ok() ? kBad : (feed.healthy() ? kAccent : kAttention);

    QString agreeText = QStringLiteral("YES");
    QString agreeTone = kGood;
    // With fewer than two nodes the question has no answer, so a dash is shown and not NO. From
    // two nodes up, each failed agreement is NO, also when the feed is unhealthy.
    if (!agree && nodes.size() < 2) {
        agreeText = kDash;
        agreeTone = kDim;
    } else if (!agree) {
        agreeText = QStringLiteral("NO");
        agreeTone = kBad;
    }
    const QVariantList figures{
        kpi(QStringLiteral("VALIDATORS"), QString::number(feed.nodesOnline()) + QStringLiteral("/") + QString::number(feed.nodesTotal()),
            feed.nodesOnline() == feed.nodesTotal() ? kGood : kAttention),
        kpi(QStringLiteral("BLOCK"), QString::number(feed.height()), kAccent),
        kpi(QStringLiteral("AGREE"), agreeText, agreeTone),
    };

    QVariantList validators;
    for (const auto &[name, node] : nodes.items())
        validators.append(chainValidatorRow(QString::fromStdString(name), node));

    return {{QStringLiteral("frame"), chainFrameView(feed)},
            {QStringLiteral("hero"),
             hero(tone, QStringLiteral("hexagon"), QStringLiteral("CONSENSUS"),
                  QStringLiteral("chain id ") + QString::number(feed.chainId()) + QStringLiteral(" \u00b7 ") + feed.route(),
                  liveBadge(feed), figures)},
            {QStringLiteral("agreement"), agree},
            {QStringLiteral("validators"), validators},
            {QStringLiteral("note"), chainToleranceLine(feed.nodesTotal())},
            {QStringLiteral("noteTone"), feed.byzantineTolerant() ? kGood : kDim}};
}

// Builds the health panel from the feed's verdict and its findings, with one card for each
// finding.
QVariantMap healthPanelView(const ChainFeed &feed)
{
    const bool healthy = feed.healthy();
    const Json findings = feed.findings();
    // An unhealthy chain that can be reached is bad. If the feed itself is not ok, the state of
    // the chain is unknown and the tone is only attention.
    const QString tone = healthy ? kGood : (feed.ok() ? kBad : kAttention);
    const qsizetype count = static_cast<qsizetype>(findings.size());
    // Only a count of exactly 1 goes without the plural s, so 0 gives "0 findings". A healthy feed
    // does not show its count.
    const QString subtitle = healthy ? QStringLiteral("no findings")
                                     : QString::number(count) + QStringLiteral(" finding") + (count == 1 ? QString() : QStringLiteral("s"));

    QVariantList cards;
    for (const Json &finding : findings)
        cards.append(chainFindingCard(finding));

    const QVariantList checks{
        QVariantMap{{QStringLiteral("label"), QStringLiteral("LAST BLOCK")}, {QStringLiteral("value"), chainAge(feed.latestTimestamp())}},
        QVariantMap{{QStringLiteral("label"), QStringLiteral("STATE ROOT")}, {QStringLiteral("value"), chainShort(feed.stateRoot())}},
        QVariantMap{{QStringLiteral("label"), QStringLiteral("TIP")}, {QStringLiteral("value"), chainShort(feed.tip())}},
    };

    return {{QStringLiteral("frame"), chainFrameView(feed)},
            {QStringLiteral("hero"),
             hero(tone, healthy ? QStringLiteral("verified") : QStringLiteral("warning"), QStringLiteral("NETWORK"), subtitle,
                  healthy ? badge(QStringLiteral("HEALTHY"), kGood) : badge(QStringLiteral("ATTENTION"), kBad), {})},
            {QStringLiteral("findings"), cards},
            {QStringLiteral("allClear"),
             cards.isEmpty() ? QStringLiteral("All validators reachable, same blocks, no split, the chain is moving.") : QString()},
            {QStringLiteral("checks"), checks}};
}

// Builds the blocks panel. The hero's figures come from the feed as a whole and do not depend on
// rowLimit.
QVariantMap blocksPanelView(const ChainFeed &feed, int rowLimit)
{
    const Json blocks = feed.blocks();
    QVariantList rows;
    for (const Json &block : blocks) {
        // Takes the first rows in the feed's own order. The test comes before the append, so a
        // limit of 0 or less gives no rows.
        if (rows.size() >= rowLimit)
            break;
        rows.append(chainBlockRow(block));
    }
    const std::int64_t tx = feed.transactions();
    const QVariantList figures{
        kpi(QStringLiteral("HEIGHT"), QString::number(feed.height()), kAccent),
        kpi(QStringLiteral("TX"), QString::number(tx), tx < 1 ? kDim : kGood),
        kpi(QStringLiteral("GAS"), chainCount(feed.gasUsed()), kFigures),
    };
    // The "empty" text depends on the feed's blocks and not on the rows, so a limit of 0 does not
    // claim that there are no blocks.
    return {{QStringLiteral("frame"), chainFrameView(feed)},
            {QStringLiteral("hero"),
             hero(kAccent, QStringLiteral("rows"), QStringLiteral("BLOCKS"),
                  QStringLiteral("block ") + chainAge(feed.latestTimestamp()) + QStringLiteral(" \u00b7 ") + feed.route(),
                  liveBadge(feed), figures)},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("empty"), blocks.empty() ? QStringLiteral("no blocks yet") : QString()}};
}

// Builds the accounts panel, with rowLimit handled as in blocksPanelView.
QVariantMap accountsPanelView(const ChainFeed &feed, int rowLimit)
{
    const Json accounts = feed.accounts();
    QVariantList rows;
    for (const Json &account : accounts) {
        if (rows.size() >= rowLimit)
            break;
        rows.append(chainAccountRow(account));
    }
    // Counted over all accounts, not just the rows drawn: with 200 accounts and a limit of 50 the
    // hero still speaks of 200.
    const int contracts = chainContractCount(accounts);
    const std::int64_t pending = feed.pending();
    const QVariantList figures{
        kpi(QStringLiteral("ACCOUNTS"), QString::number(accounts.size()), kAccent),
        kpi(QStringLiteral("CONTRACTS"), QString::number(contracts), contracts == 0 ? kDim : kAttention),
        kpi(QStringLiteral("QUEUE"), QString::number(pending), pending < 1 ? kDim : kAttention),
    };
    // This hero has no badge, hence the null.
    return {{QStringLiteral("frame"), chainFrameView(feed)},
            {QStringLiteral("hero"),
             hero(kAccent, QStringLiteral("wallet"), QStringLiteral("ACCOUNTS"), QStringLiteral("everything the chain knows"),
                  QVariant::fromValue(nullptr), figures)},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("empty"), accounts.empty() ? QStringLiteral("no accounts yet") : QString()}};
}

namespace {

// A feed that never polls: what a panel without a feed shows (the loading waveform).
const ChainFeed &idleFeed()
{
    // Made on first use and never deleted, so the reference stays valid until the process ends.
    static ChainFeed *feed = new ChainFeed(std::make_shared<ApiService>(QStringLiteral("127.0.0.1")), 1h);
    return *feed;
}

// qobject_cast gives null for a null pointer and for an object of another type, so both end at the
// idle feed and the builders can count on a reference.
const ChainFeed &feedOf(QObject *object)
{
    if (const auto *feed = qobject_cast<ChainFeed *>(object))
        return *feed;
    return idleFeed();
}

} // namespace

// Like the three methods below, this builds a fresh view at each call. Nothing here listens to the
// feed, so the caller must ask again after a change.
QVariantMap ChainPanels::consensus(QObject *feed) const
{
    return consensusPanelView(feedOf(feed));
}

QVariantMap ChainPanels::health(QObject *feed) const
{
    return healthPanelView(feedOf(feed));
}

QVariantMap ChainPanels::blocks(QObject *feed, int rowLimit) const
{
    return blocksPanelView(feedOf(feed), rowLimit);
}

QVariantMap ChainPanels::accounts(QObject *feed, int rowLimit) const
{
    return accountsPanelView(feedOf(feed), rowLimit);
}

} // namespace qm
