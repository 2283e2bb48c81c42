/*
 * Turns the entries of the activity store into display rows, using the address book for names and
 * the token book for symbols and decimals. Each of the three stores can be set, replaced or
 * cleared on its own, and a change in one of them is passed on as this model's single changed
 * signal. Nothing is cached: rows, the error note and the flags are computed from the stores when
 * read. Refreshing and naming an address go out as signals after a check here.
 */
#include "activity_tab_model.h"

#include "platform/clock.h"
#include "wallet/address_book.h"
#include "wallet/token.h"

namespace qm {

ActivityTabModel::ActivityTabModel(QObject *parent) : QObject(parent) {}

QObject *ActivityTabModel::activity() const
{
    return _activity;
}

void ActivityTabModel::setActivity(QObject *store)
{
    // An object of another type casts to null and so clears the store, just as null itself does.
    auto *activity = qobject_cast<Activity *>(store);
    if (activity == _activity)
        return;
    // Without this the replaced store would go on triggering changed. On the first call the handle
    // is still empty and disconnecting it does nothing.
    disconnect(_activityListener);
    _activity = activity;
    if (_activity)
        _activityListener = connect(_activity, &Activity::changed, this, &ActivityTabModel::changed);
    Q_EMIT changed();
}

QObject *ActivityTabModel::addressBook() const
{
    return _book;
}

void ActivityTabModel::setAddressBook(QObject *store)
{
    auto *book = qobject_cast<AddressBook *>(store);
    if (book == _book)
        return;
    disconnect(_bookListener);
    _book = book;
    if (_book)
        _bookListener = connect(_book, &AddressBook::changed, this, &ActivityTabModel::changed);
    Q_EMIT changed();
}

QObject *ActivityTabModel::tokenBook() const
{
    return _tokens;
}

void ActivityTabModel::setTokenBook(QObject *store)
{
    auto *tokens = qobject_cast<TokenBook *>(store);
    if (tokens == _tokens)
        return;
    disconnect(_tokensListener);
    _tokens = tokens;
    if (_tokens)
        _tokensListener = connect(_tokens, &TokenBook::changed, this, &ActivityTabModel::changed);
    Q_EMIT changed();
}

QVariantMap ActivityTabModel::rowOf(const Entry &entry, const AddressBook *book, const std::vector<TokenInfo> &tokens,
                                    const Clock &clock)
{
    const bool failed = !entry.success;
    const bool outgoing = entry.outgoing;
    const bool deploy = entry.kind == EntryKind::deploy;
    // A contract call that moves no coin has no amount to show ("−0.0000 QUEN" read as a payment).
    const bool noCoin = entry.kind == EntryKind::coin && entry.value == 0;
    // Failure goes before direction: a failed outgoing entry is red, not amber.
    const QString colour = failed ? QStringLiteral("red") : outgoing ? QStringLiteral("amber") : QStringLiteral("green");

    // Stays null for a coin entry and for a token that is not followed. The unit and the decimals
    // below both fall back on that.
    const TokenInfo *token = nullptr;
    if (entry.token) {
        for (const TokenInfo &t : tokens) {
            if (t.address == *entry.token) {
                token = &t;
                break;
            }
        }
    }
    QString unit = QStringLiteral("QUEN");
    if (entry.kind == EntryKind::token)
        unit = token ? token->symbol : QStringLiteral("token");
    // Without a followed token the amount is worked out at 18 decimals, also for an unknown token
    // whose contract uses another number.
    const QString amount = entry.amount(token ? token->decimals : 18);

    const QString other = outgoing ? entry.to : entry.from;
    QString title = QStringLiteral("contract deployed");
    // Without an address book the bare address is the title. A deploy keeps its fixed title, since
    // its row has no other side to name.
    if (!deploy)
        title = book ? book->label(other) : other;
    QString detail = entryAge(entry.time, clock) + QStringLiteral(" · block ") + QString::number(entry.block);
    if (noCoin)
        detail += QStringLiteral(" · no coin moved");
    // Both suffixes can apply: a failed call with value 0 ends in "· no coin moved · FAILED".
    if (failed)
        detail += QStringLiteral(" · FAILED");

    // Example: a successful outgoing coin entry with value 0 gives amber, the recipient as title,
    // and an empty amount and unit. With a value above 0 the same entry shows "−", the amount and
    // QUEN.
    return QVariantMap{
        {QStringLiteral("deploy"), deploy},
        {QStringLiteral("failed"), failed},
        {QStringLiteral("outgoing"), outgoing},
        {QStringLiteral("colour"), colour},
        {QStringLiteral("title"), title},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("amount"), deploy || noCoin ? QString() : (outgoing ? QStringLiteral("−") : QStringLiteral("+")) + amount},
        {QStringLiteral("unit"), deploy || noCoin ? QString() : unit},
        {QStringLiteral("address"), deploy ? QString() : other},
        // The hint kept for an unannounced private payment to this one-time address.
        {QStringLiteral("hint"), deploy || !outgoing ? QString() : Activity::hintVoor(other).value_or(QString())},
    };
}

QVariantList ActivityTabModel::rows() const
{
    QVariantList out;
    if (!_activity)
        return out;
    // Fetched once for the whole list, so all rows are matched against the same tokens. Without a
    // token book the rows still appear, with the fallback unit.
    const std::vector<TokenInfo> tokens = _tokens ? _tokens->tokens() : std::vector<TokenInfo>{};
    for (const Entry &entry : _activity->entries())
        out << rowOf(entry, _book, tokens, Clock::current());
    return out;
}

QString ActivityTabModel::errorNote() const
{
    if (!_activity || !_activity->error())
        return {};
    return QStringLiteral("Could not read the history: ") + *_activity->error()
        + QStringLiteral(". That is not the same as \"nothing happened\".");
}

bool ActivityTabModel::empty() const
{
    // True only when a store is present, idle and without error, so neither a running read nor a
    // failed one passes for an empty history.
    return _activity && errorNote().isEmpty() && _activity->entries().empty() && !_activity->busy();
}

bool ActivityTabModel::busy() const
{
    return _activity && _activity->busy();
}

void ActivityTabModel::refresh()
{
    // A second tap during a read is dropped, so the panel gets no request while the store is busy.
    if (busy())
        return;
    Q_EMIT refreshAsked();
}

void ActivityTabModel::nameAddress(const QString &address)
{
    // Deploy rows carry an empty address, so a long press on one ends here.
    if (address.isEmpty())
        return;
    Q_EMIT labelAsked(address);
}

} // namespace qm
