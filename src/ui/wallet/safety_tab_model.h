#pragma once
// The SAFETY tab's state: how this device reaches the own chain (the Tor set-up and its Tor-only
// switch), the backup secrets on request, where the keys live and the lock. Every action is the
// panel's: the model reports it. The secrets come in only while the panel shows them.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class SafetyTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // ---- inputs ----
    // The developer name the server gave, and why the last developer check failed.
    Q_PROPERTY(QString devName READ devName WRITE setDevName NOTIFY changed)
    Q_PROPERTY(QString devError READ devError WRITE setDevError NOTIFY changed)
    // The wallet has an address (TRY AGAIN needs one).
    Q_PROPERTY(bool hasAddress READ hasAddress WRITE setHasAddress NOTIFY changed)
    // The route state holds both an onion address and a pass; its Tor-only switch; the last
    // own-chain answer came over the onion (the route banner).
    Q_PROPERTY(bool torReady READ torReady WRITE setTorReady NOTIFY changed)
    Q_PROPERTY(bool torOnly READ torOnly WRITE setTorOnly NOTIFY changed)
    // Why the switch's last change could not be kept on this device; "" when it was.
    Q_PROPERTY(QString torOnlyRefusal READ torOnlyRefusal WRITE setTorOnlyRefusal NOTIFY changed)
    Q_PROPERTY(bool viaOnion READ viaOnion WRITE setViaOnion NOTIFY changed)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY changed)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY changed)
    Q_PROPERTY(bool showPhrase READ showPhrase WRITE setShowPhrase NOTIFY changed)
    Q_PROPERTY(bool showKey READ showKey WRITE setShowKey NOTIFY changed)
    // The recovery phrase and the account key: given only while shown ("" otherwise).
    Q_PROPERTY(QString phrase READ phrase WRITE setPhrase NOTIFY changed)
    Q_PROPERTY(QString accountKey READ accountKey WRITE setAccountKey NOTIFY changed)
    Q_PROPERTY(QString accountName READ accountName WRITE setAccountName NOTIFY changed)
    Q_PROPERTY(QString accountAddress READ accountAddress WRITE setAccountAddress NOTIFY changed)
    // The imported accounts: [{name, address}] (the display address).
    Q_PROPERTY(QVariantList imported READ imported WRITE setImported NOTIFY changed)
    // The key from before recovery phrases; "" when there is none.
    Q_PROPERTY(QString legacyKey READ legacyKey WRITE setLegacyKey NOTIFY changed)
    // The device's lock ("your password alone" without data protection) and whether the device
    // key store answered.
    Q_PROPERTY(QString deviceLock READ deviceLock WRITE setDeviceLock NOTIFY changed)
    Q_PROPERTY(bool keyStoreWorks READ keyStoreWorks WRITE setKeyStoreWorks NOTIFY changed)
    // Where the device pass is kept: "protection", "keyring", "seed", or "" while not known yet.
    Q_PROPERTY(QString passPlace READ passPlace WRITE setPassPlace NOTIFY changed)
    // The notes of what of the settings did not read, until dismissed: maps of "text" and "id".
    Q_PROPERTY(QVariantList unreadLines READ unreadLines WRITE setUnreadLines NOTIFY changed)
    // The user had this device forget Tor; what the keyring may still hold of the pass ("",
    // "keyring-silent", "keyring-kept").
    Q_PROPERTY(bool torForgotten READ torForgotten WRITE setTorForgotten NOTIFY changed)
    Q_PROPERTY(QString torLeft READ torLeft WRITE setTorLeft NOTIFY changed)

    // ---- what the view shows ----
    Q_PROPERTY(bool deviceShown READ deviceShown NOTIFY changed)
    Q_PROPERTY(QString deviceText READ deviceText NOTIFY changed)
    Q_PROPERTY(bool tryAgainShown READ tryAgainShown NOTIFY changed)
    Q_PROPERTY(QString torOnlyLabel READ torOnlyLabel NOTIFY changed)
    Q_PROPERTY(QString torOnlyText READ torOnlyText NOTIFY changed)
    Q_PROPERTY(QString phraseCaption READ phraseCaption NOTIFY changed)
    Q_PROPERTY(QString keyCaption READ keyCaption NOTIFY changed)
    Q_PROPERTY(QString keyOwner READ keyOwner NOTIFY changed)
    Q_PROPERTY(bool importedShown READ importedShown NOTIFY changed)
    Q_PROPERTY(QString importedText READ importedText NOTIFY changed)
    // [{name (upper case), address (first 9, "…", last 5)}]
    Q_PROPERTY(QVariantList importedRows READ importedRows NOTIFY changed)
    Q_PROPERTY(bool legacyShown READ legacyShown NOTIFY changed)
    // The DEVICE PASS row ("" hides it) and the note of a pass sealed under the phrase ("" for none).
    Q_PROPERTY(QString passPlaceText READ passPlaceText NOTIFY changed)
    Q_PROPERTY(QString passNote READ passNote NOTIFY changed)
    // Under FORGET TOR while Tor is forgotten: that it stays so, and what is left ("" otherwise).
    Q_PROPERTY(QString forgottenNote READ forgottenNote NOTIFY changed)

public:
    explicit SafetyTabModel(QObject *parent = nullptr);

    const QString &devName() const { return _devName; }
    void setDevName(const QString &v) { set(_devName, v); }
    const QString &devError() const { return _devError; }
    void setDevError(const QString &v) { set(_devError, v); }
    bool hasAddress() const { return _hasAddress; }
    void setHasAddress(bool v) { set(_hasAddress, v); }
    bool torReady() const { return _torReady; }
    void setTorReady(bool v) { set(_torReady, v); }
    bool torOnly() const { return _torOnly; }
    void setTorOnly(bool v) { set(_torOnly, v); }
    const QString &torOnlyRefusal() const { return _torOnlyRefusal; }
    void setTorOnlyRefusal(const QString &v) { set(_torOnlyRefusal, v); }
    bool viaOnion() const { return _viaOnion; }
    void setViaOnion(bool v) { set(_viaOnion, v); }
    bool busy() const { return _busy; }
    void setBusy(bool v) { set(_busy, v); }
    const QString &status() const { return _status; }
    void setStatus(const QString &v) { set(_status, v); }
    bool showPhrase() const { return _showPhrase; }
    void setShowPhrase(bool v) { set(_showPhrase, v); }
    bool showKey() const { return _showKey; }
    void setShowKey(bool v) { set(_showKey, v); }
    const QString &phrase() const { return _phrase; }
    void setPhrase(const QString &v) { set(_phrase, v); }
    const QString &accountKey() const { return _accountKey; }
    void setAccountKey(const QString &v) { set(_accountKey, v); }
    const QString &accountName() const { return _accountName; }
    void setAccountName(const QString &v) { set(_accountName, v); }
    const QString &accountAddress() const { return _accountAddress; }
    void setAccountAddress(const QString &v) { set(_accountAddress, v); }
    const QVariantList &imported() const { return _imported; }
    void setImported(const QVariantList &v) { set(_imported, v); }
    const QString &legacyKey() const { return _legacyKey; }
    void setLegacyKey(const QString &v) { set(_legacyKey, v); }
    const QString &deviceLock() const { return _deviceLock; }
    void setDeviceLock(const QString &v) { set(_deviceLock, v); }
    bool keyStoreWorks() const { return _keyStoreWorks; }
    void setKeyStoreWorks(bool v) { set(_keyStoreWorks, v); }
    const QString &passPlace() const { return _passPlace; }
    void setPassPlace(const QString &v) { set(_passPlace, v); }
    const QVariantList &unreadLines() const { return _unreadLines; }
    void setUnreadLines(const QVariantList &v) { set(_unreadLines, v); }
    bool torForgotten() const { return _torForgotten; }
    void setTorForgotten(bool v) { set(_torForgotten, v); }
    const QString &torLeft() const { return _torLeft; }
    void setTorLeft(const QString &v) { set(_torLeft, v); }

    bool deviceShown() const { return !_devName.isEmpty() || !_devError.isEmpty(); }
    QString deviceText() const;
    bool tryAgainShown() const { return _devName.isEmpty() && !_devError.isEmpty() && _hasAddress; }
    QString torOnlyLabel() const;
    QString torOnlyText() const;
    QString phraseCaption() const;
    QString keyCaption() const;
    QString keyOwner() const { return _accountName.isEmpty() ? QStringLiteral("—") : _accountName; }
    bool importedShown() const { return !_imported.isEmpty(); }
    QString importedText() const { return importedTextFor(int(_imported.size())); }
    QVariantList importedRows() const;
    bool legacyShown() const { return !_legacyKey.isEmpty(); }
    QString passPlaceText() const;
    QString passNote() const;
    QString forgottenNote() const;

    // The NOT COVERED BY THE PHRASE text for n imported keys ("" for none).
    static QString importedTextFor(int n);
    // The first 9 characters, "…" and the last 5 (14 characters or fewer unchanged).
    static QString shortDisplay(const QString &address);

    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void changeTor() { Q_EMIT changeTorAsked(); }
    Q_INVOKABLE void diagnose() { Q_EMIT diagnoseAsked(); }
    Q_INVOKABLE void forgetTor() { Q_EMIT forgetTorAsked(); }
    Q_INVOKABLE void toggleTorOnly();
    Q_INVOKABLE void moveToFresh();
    Q_INVOKABLE void togglePhrase() { Q_EMIT phraseToggled(!_showPhrase); }
    Q_INVOKABLE void toggleKey() { Q_EMIT keyToggled(!_showKey); }
    Q_INVOKABLE void lock() { Q_EMIT lockAsked(); }
    Q_INVOKABLE void dismissLegacy() { Q_EMIT legacyDismissAsked(); }
    Q_INVOKABLE void dismissUnread(const QString &id) { Q_EMIT unreadDismissAsked(id); }

Q_SIGNALS:
    void changed();
    void checkDevAsked();
    void changeTorAsked();
    void diagnoseAsked();
    void forgetTorAsked();
    void torOnlyAsked(bool on);
    void moveAsked();
    void phraseToggled(bool on);
    void keyToggled(bool on);
    void lockAsked();
    void legacyDismissAsked();
    void unreadDismissAsked(const QString &id);

private:
    template <typename T>
    void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    QString _devName;
    QString _devError;
    bool _hasAddress = false;
    bool _torReady = false;
    bool _torOnly = false;
    QString _torOnlyRefusal;
    bool _viaOnion = false;
    bool _busy = false;
    QString _status;
    bool _showPhrase = false;
    bool _showKey = false;
    QString _phrase;
    QString _accountKey;
    QString _accountName;
    QString _accountAddress;
    QVariantList _imported;
    QString _legacyKey;
    QString _deviceLock;
    bool _keyStoreWorks = true;
    QString _passPlace;
    QVariantList _unreadLines;
    bool _torForgotten = false;
    QString _torLeft;
};

} // namespace qm
