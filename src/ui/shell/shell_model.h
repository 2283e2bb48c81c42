#pragma once
// The phone shell's state and the wallet hooks it shares with the desktop gateway.
//
// `WalletHooks` listens to the app-wide wallet: on every change it forgets the developer status
// while locked and keeps it current (houdBij with the root notifier's service of that moment)
// while unlocked. `ShellModel` adds the section index, what the section area shows (the gate while
// locked, the boot view while unlocked and connecting, else the section of the index), the build
// counter (a new build on every notification of the root notifier and every change of the
// developer name) and the one-shot signing of the request claims after the first unlock that lasts
// `claimDelay`. `DesktopPoortModel` is the gateway's: the hooks without claim signing.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace qm {

class OrvaneProvider;
class Wallet;

class WalletHooks : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    // The root notifier (OrvaneProvider); set by the view.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY rootChanged)
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY walletChanged)
    // The developer status is dev (magHetBreinZien).
    Q_PROPERTY(bool developer READ developer NOTIFY rebuilt)
    // Counts builds: one per notification of the root notifier or change of the developer name.
    Q_PROPERTY(int builds READ builds NOTIFY rebuilt)
    // The gate stays although the wallet is open: its panel holds it (a wallet being made or
    // restored, set by the view from the gate), or the open wallet's new phrase has not been
    // written down yet. The latter is the wallet's own mark, known as the wallet opens, before any
    // panel has heard of it.
    Q_PROPERTY(bool gateHeld READ gateHeld WRITE setGateHeld NOTIFY walletChanged)
    // A word for the WALLET section's panel to show once it is there (the gate's "wallet
    // restored"); takeWalletNotice() hands it over once.
    Q_PROPERTY(QString walletNotice READ walletNotice WRITE setWalletNotice NOTIFY noticeChanged)

public:
    explicit WalletHooks(QObject *parent = nullptr);
    ~WalletHooks() override;

    QObject *root() const;
    void setRoot(QObject *root);
    OrvaneProvider *provider() const { return _root; }

    // The wallet listened to (walletOf() once the root is set); null before.
    Wallet *wallet() const;
    bool unlocked() const;
    bool developer() const;
    int builds() const { return _builds; }
    bool gateHeld() const;
    void setGateHeld(bool held);
    const QString &walletNotice() const { return _walletNotice; }
    void setWalletNotice(const QString &notice);
    Q_INVOKABLE QString takeWalletNotice();

Q_SIGNALS:
    void rootChanged();
    void walletChanged();
    void rebuilt();
    void noticeChanged();

protected:
    // Runs on every notification of the wallet, after the developer status has been kept or
    // forgotten.
    virtual void afterHook() {}
    virtual void onRebuild() {}

private:
    void follow(Wallet *wallet);
    void kijk();
    void rebuild();

    QPointer<OrvaneProvider> _root;
    QPointer<Wallet> _wallet;
    QMetaObject::Connection _walletConnection;
    QMetaObject::Connection _rootConnection;
    int _builds = 0;
    bool _gateHeld = false;
    QString _walletNotice;
};

class ShellModel : public WalletHooks {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList labels READ labels CONSTANT)
    Q_PROPERTY(QStringList icons READ icons CONSTANT)
    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QString label READ label NOTIFY tabChanged)
    // "gate", "boot" or "section": what the section area shows.
    Q_PROPERTY(QString body READ body NOTIFY bodyChanged)
    // The key of the view in the section area: "gate", "boot" or the section's label. A new key
    // makes a new view; the same key keeps the view.
    Q_PROPERTY(QString bodyKey READ bodyKey NOTIFY bodyChanged)
    Q_PROPERTY(bool bottomBar READ bottomBar NOTIFY bodyChanged)
    Q_PROPERTY(bool claimsGepland READ claimsGepland NOTIFY claimsChanged)
    // The shell has had the claims signed.
    Q_PROPERTY(bool claimsGetekend READ claimsGetekend NOTIFY claimsChanged)

public:
    static constexpr int worldIndex = 2;
    static constexpr int sectionMs = 320;
    // The wait between the first lasting unlock and the signing (3 s; tests shorten it).
    static inline std::chrono::milliseconds claimDelay{3000};

    explicit ShellModel(QObject *parent = nullptr);

    static QStringList labels();
    static QStringList icons();
    int tab() const { return _tab; }
    QString label() const { return labels().value(_tab); }
    QString body() const;
    QString bodyKey() const;
    bool bottomBar() const { return unlocked() && !gateHeld(); }
    bool claimsGepland() const { return _claimsGepland; }
    bool claimsGetekend() const { return _claimsGetekend; }
    // How many times this shell had the claims signed (at most once).
    int signings() const { return _signings; }

    // Switches to section i (0 to 4) after a light tick; the current section does nothing.
    Q_INVOKABLE void onTab(int i);
    // The middle button: a medium tick, then onTab(i).
    Q_INVOKABLE void middleTap(int i);
    // Once the open wallet's screens have gone after LOCK: the QML engine collects them and the
    // components no view uses, the window drops its cached textures and glyphs (the gate makes
    // its own again), and the C heap hands its free pages back to the system.
    Q_INVOKABLE void giveBack(QObject *window);
    // A wallet restored at the gate: the WALLET section comes next, and its panel says so.
    Q_INVOKABLE void toonWallet(const QString &notice);

Q_SIGNALS:
    void tabChanged();
    void bodyChanged();
    void claimsChanged();
    // The haptic seam.
    void lightTick();
    void mediumTick();

protected:
    void afterHook() override;
    void onRebuild() override;

private:
    void updateBody();

    int _tab = worldIndex;
    bool _claimsGepland = false;
    bool _claimsGetekend = false;
    int _signings = 0;
    QString _bodyKey;
};

class DesktopPoortModel : public WalletHooks {
    Q_OBJECT
    QML_ELEMENT
    // "gate" while locked or while the gate holds; then "desktop" (the desktop HUD shell) for a
    // developer and "shell" (the framed phone shell) for everybody else.
    Q_PROPERTY(QString view READ view NOTIFY viewChanged)

public:
    static constexpr int gateMaxWidth = 460;

    explicit DesktopPoortModel(QObject *parent = nullptr);
    QString view() const;

Q_SIGNALS:
    void viewChanged();
};

} // namespace qm
