/*
 * Holds the inputs of the safety view and turns them into texts, flags and rows on demand. The
 * setters emit the one shared changed signal only when a value really differs, and bound getters
 * are then read again. Requests run the other way, as signals: the model switches nothing itself,
 * so a toggle shows only once the owner writes the new value back through its setter.
 */
#include "safety_tab_model.h"

#include <QVariantMap>

namespace qm {

SafetyTabModel::SafetyTabModel(QObject *parent) : QObject(parent) {}

QString SafetyTabModel::deviceText() const
{
    // The name wins over the error: with both set only the name is told, and tryAgainShown needs
    // an empty name as well.
    if (!_devName.isEmpty())
        return QStringLiteral("Known to the server as \"") + _devName
            + QStringLiteral("\". The DEV tab at the end of the row is yours.");
    if (!_devError.isEmpty())
        return QStringLiteral("The server did not answer: ") + _devError;
    return {};
}

QString SafetyTabModel::passPlaceText() const
{
    if (_passPlace == QLatin1String("protection"))
        return QStringLiteral("Windows data protection");
    if (_passPlace == QLatin1String("keyring"))
        return QStringLiteral("this desktop's keyring");
    if (_passPlace == QLatin1String("seed"))
        return QStringLiteral("sealed under your phrase");
    // A place outside the three known words, the empty one included, gives no text rather than a
    // wrong one.
    return {};
}

QString SafetyTabModel::passNote() const
{
    // A forgotten pass waits for nothing.
    if (_passPlace != QLatin1String("seed") || _torForgotten)
        return {};
    return QStringLiteral(
        "No keyring answered on this device, so the pass that lets it reach the node over Tor is sealed under "
        "your recovery phrase. It can be read only once the wallet is open: until then, after every start, this "
        "device has no pass and the onion route waits for it.");
}

QString SafetyTabModel::forgottenNote() const
{
    if (!_torForgotten)
        return {};
    QString note = QStringLiteral("You had this device forget its Tor address and pass. It asks for them again only "
                                  "when you press CHANGE TOR SETUP.");
    // At most one of the two sentences is added; with another value in _torLeft the note ends
    // after its first part.
    if (_torLeft == QLatin1String("keyring-silent"))
        note += QStringLiteral(" The keyring did not answer, so the pass may still be in it: this device does not use "
                               "it, and takes it out at a start when the keyring answers.");
    else if (_torLeft == QLatin1String("keyring-kept"))
        note += QStringLiteral(" The keyring kept the pass (\"quenmark_pass\" of \"quenmark\"): this device does not "
                               "use it, and asks the keyring again to let go of it at every start.");
    return note;
}

QString SafetyTabModel::torOnlyLabel() const
{
    return _torOnly ? QStringLiteral("THROUGH TOR ONLY") : QStringLiteral("WHICHEVER WAY WORKS");
}

QString SafetyTabModel::torOnlyText() const
{
    if (_torOnly)
        return QStringLiteral(
            "While Tor is up the direct route is skipped, and anything that must stay hidden — the pot, a hidden "
            "send — refuses rather than going out in the open. Is there no Tor on this device, then this is the "
            "open network: reading a balance takes the open road and the bar says OPEN. Withholding public "
            "information buys no secret.");
    return QStringLiteral(
        "Straight to the node if that works, Tor otherwise. On a machine that runs the node itself, that means "
        "never Tor.");
}

QString SafetyTabModel::phraseCaption() const
{
    return _showPhrase ? QStringLiteral("HIDE PHRASE") : QStringLiteral("SHOW RECOVERY PHRASE");
}

QString SafetyTabModel::keyCaption() const
{
    return _showKey ? QStringLiteral("HIDE KEY") : QStringLiteral("SHOW THIS ACCOUNT'S KEY");
}

QString SafetyTabModel::importedTextFor(int n)
{
    // A negative count is treated like none.
    if (n <= 0)
        return {};
    if (n == 1)
        return QStringLiteral(
            "One account here was imported as a key. It sits on no path, so those twelve words will not bring it "
            "back. Keep that key somewhere yourself — this device is the only place it lives.");
    return QString::number(n)
        + QStringLiteral(
            " accounts here were imported as keys. They sit on no path, so those twelve words will not bring them "
            "back. Keep those keys somewhere yourself — this device is the only place they live.");
}

QString SafetyTabModel::shortDisplay(const QString &address)
{
    // The short form takes 9 + 1 + 5 = 15 characters, so a text of 14 or fewer would only grow and
    // comes back whole. An address of 42 characters loses the 28 in the middle.
    if (address.size() <= 14)
        return address;
    return address.left(9) + QStringLiteral("…") + address.right(5);
}

QVariantList SafetyTabModel::importedRows() const
{
    QVariantList out;
    // An entry that is no map, or lacks a key, reads as empty strings, so it still gives a row and
    // the rows match the number importedText names.
    for (const QVariant &entry : _imported) {
        const QVariantMap account = entry.toMap();
        out << QVariantMap{{QStringLiteral("name"), account.value(QStringLiteral("name")).toString().toUpper()},
                           {QStringLiteral("address"), shortDisplay(account.value(QStringLiteral("address")).toString())}};
    }
    return out;
}

void SafetyTabModel::tryAgain()
{
    // The condition that shows the button is tested again, so a call that comes after the name
    // arrived asks for nothing.
    if (tryAgainShown())
        Q_EMIT checkDevAsked();
}

void SafetyTabModel::toggleTorOnly()
{
    if (_busy || !_torReady)
        return;
    // The signal carries the wanted state, not the present one: with _torOnly false it sends true.
    Q_EMIT torOnlyAsked(!_torOnly);
}

void SafetyTabModel::moveToFresh()
{
    if (!_busy)
        Q_EMIT moveAsked();
}

} // namespace qm
