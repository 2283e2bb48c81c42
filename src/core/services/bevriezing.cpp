/*
 * Reads a node's status answer into a small freeze state and words that state for the user.
 * uitStatus fills the fields, beforeHalt and isFrozen divide a planned halt into its two phases,
 * and both notices pick their text by that phase. Without a halt height there is no phase, and the
 * notices and the remaining time are none. The rewriting of a chain error stands apart: it works
 * from the error text alone.
 */
#include "services/bevriezing.h"

#include <QRegularExpression>

#include <limits>

namespace qm {

namespace {
// The node's refusal of a transaction after the halt; searched anywhere in the text.
const QRegularExpression &_bevrorenFout()
{
    static const QRegularExpression pattern(QStringLiteral("keten bevroren op blok (\\d+)"));
    return pattern;
}

// A status value written as text and read as a decimal integer: a number as JSON writes it, or a
// text. A fraction ("120.0"), a boolean or anything else gives none.
std::optional<std::int64_t> readInteger(const nlohmann::json &status, const char *key)
{
    if (!status.is_object())
        return std::nullopt;
    auto it = status.find(key);
    if (it == status.end())
        return std::nullopt;
    // A text is taken bare, because dump() would put quotes around it and the parse below would
    // fail.
    const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    bool ok = false;
    const qlonglong value = QString::fromStdString(text).toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

QString number(std::int64_t n)
{
    return QString::number(n);
}
} // namespace

Bevriezing Bevriezing::uitStatus(const nlohmann::json &status)
{
    Bevriezing state;
    auto halt = readInteger(status, "haltHeight");
    // A halt of 0 or below counts as no halt planned.
    if (halt && *halt >= 1)
        state._haltHeight = halt;
    state._height = readInteger(status, "height").value_or(0);
    if (status.is_object()) {
        // Only a JSON boolean sets the flag; the number 1 or the text "true" leaves it false.
        auto it = status.find("frozen");
        state._frozen = it != status.end() && it->is_boolean() && it->get<bool>();
    }
    return state;
}

bool Bevriezing::beforeHalt() const
{
    // A missing height was read as 0, so a planned halt then counts as still ahead unless the flag
    // is set.
    return _haltHeight && !_frozen && _height < *_haltHeight;
}

bool Bevriezing::isFrozen() const
{
    // The frozen flag alone is not enough: without a halt height this is false.
    return _haltHeight && !beforeHalt();
}

std::optional<std::chrono::seconds> Bevriezing::tijdTeGaan() const
{
    if (!_haltHeight)
        return std::nullopt;
    if (_height >= *_haltHeight)
        return std::chrono::seconds(0);
    // Saturated: a node may report any pair of heights, and the text only needs days.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max() / 1000 / 2;
    // Halt 1000 at height 400 gives 600 blocks, so 1200 seconds. The cap leaves room for the
    // doubling here and for the conversion to milliseconds when tijdTekst takes the result.
    std::int64_t blocks = 0;
    if (__builtin_sub_overflow(*_haltHeight, _height, &blocks) || blocks > most)
        blocks = most;
    return std::chrono::seconds(blocks * _blockTime.count());
}

std::optional<QString> Bevriezing::melding() const
{
    if (!_haltHeight)
        return std::nullopt;
    const QString halt = number(*_haltHeight);
    if (beforeHalt()) {
        return QStringLiteral("Quen Mark freezes at block ") + halt + QStringLiteral(", ") + tijdTekst(*tijdTeGaan())
            + QStringLiteral(" from now. Everything up to that block counts and moves to the new chain one for one; "
                             "anything sent after it does not. Take your QUEN out of the pool before then.");
    }
    return QStringLiteral("Quen Mark is frozen at block ") + halt
        + QStringLiteral(" for the move to the new chain. Nothing can be sent here any more \u2014 and nothing is "
                         "lost: your balance at block ")
        + halt + QStringLiteral(" moves with you through the claim.");
}

std::optional<QString> Bevriezing::stortenDicht() const
{
    if (!_haltHeight)
        return std::nullopt;
    const QString halt = number(*_haltHeight);
    if (beforeHalt()) {
        return QStringLiteral("Quen Mark freezes at block ") + halt + QStringLiteral(" (") + tijdTekst(*tijdTeGaan())
            + QStringLiteral("). Whatever sits in the pool at that moment has no address, so it cannot move to the "
                             "new chain \u2014 the pool takes nothing in until then. Take your QUEN out instead.");
    }
    return QStringLiteral("Quen Mark is frozen at block ") + halt
        + QStringLiteral(" \u2014 the pool takes nothing in any more.");
}

QString ketenFoutVoorMensen(const QString &message)
{
    const auto match = _bevrorenFout().match(message);
    // The block number stays text, so its length cannot overflow anything.
    if (!match.hasMatch())
        return message;
    return QStringLiteral("Quen Mark is frozen at block ") + match.captured(1)
        + QStringLiteral(" for the move to the new chain \u2014 nothing can be sent here any more. Your balance "
                         "moves with you through the claim.");
}

QString tijdTekst(std::chrono::milliseconds d)
{
    using namespace std::chrono;
    const std::int64_t secondsWhole = duration_cast<seconds>(d).count();
    const std::int64_t minutesWhole = duration_cast<minutes>(d).count();
    const std::int64_t hoursWhole = duration_cast<hours>(d).count();
    if (secondsWhole < 60)
        return QStringLiteral("under a minute");
    // Whole days are cut off, not rounded: 71 hours reads "about 2 days", while 47 hours and 59
    // minutes still takes the hour form below.
    if (hoursWhole >= 48)
        return QStringLiteral("about ") + QString::number(hoursWhole / 24) + QStringLiteral(" days");
    if (hoursWhole < 1)
        return QStringLiteral("about ") + QString::number(minutesWhole) + QStringLiteral(" min");
    // 11100 seconds is 185 minutes: 3 whole hours and 185 % 60 = 5, padded to "3 h 05 min".
    return QStringLiteral("about ") + QString::number(hoursWhole) + QStringLiteral(" h ")
        + QString::number(minutesWhole % 60).rightJustified(2, u'0') + QStringLiteral(" min");
}

} // namespace qm
