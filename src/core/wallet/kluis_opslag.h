#pragma once
// Where the vault document lives. The document is already sealed under the user's password; on
// Windows it is wrapped once more with the system's data protection, bound to the user's account,
// before it goes into the preferences store. Without data protection it is kept as the plain copy
// and the second lock is "your password alone".
//
// Places, in the order they are tried:
//   protected copy   preference "quenmark_vault _windows" (a blank before "_windows")
//   device key store platform channel "quenmark/kluis" (only when data protection is missing while
//                    the store works, which does not occur: the flag starts as the availability
//                    of data protection)
//   plain copy       preference "quenmark_vault"
//
// All of it runs on the event loop. The wallet is the only caller and awaits each write before
// the next. A write is done once the preferences store says the document is on disk; otherwise
// it fails with "could not save the wallet on this device: " and the reason, and nothing of it
// is kept.

#include "platform/preferences.h"

#include <QCoroTask>
#include <QFuture>
#include <QString>

#include <optional>

namespace qm {

// The device key store behind the platform channel "quenmark/kluis" (methods "lees", "schrijf"
// with the map {"waarde": document}, "wis"). A failed call throws. This system has no host side
// for it; a host would provide one through KluisOpslag::zetKanaal.
class KluisKanaal {
public:
    virtual ~KluisKanaal() = default;
    virtual QCoro::Task<std::optional<QString>> lees() = 0;
    virtual QCoro::Task<bool> schrijf(QString waarde) = 0;
    virtual QCoro::Task<bool> wis() = 0;
};

class KluisOpslag {
public:
    static inline const QString kPlainKey = QStringLiteral("quenmark_vault");
    static inline const QString kProtectedKey = QStringLiteral("quenmark_vault _windows");
    // Protected copies that no longer unprotect (made under another account, say) are kept here,
    // as a list, instead of being overwritten by a newer document.
    static inline const QString kProtectedBackupKey = QStringLiteral("quenmark_vault _windows_backup");
    static inline const QString kChannel = QStringLiteral("quenmark/kluis");

    // The document, or none when no copy exists. A copy that is there but does not read as a
    // value (a damaged tag) comes back as it is stored, which no vault reader takes: the wallet
    // then holds it as unreadable and keeps it. Moves a plain copy into the protected form when
    // data protection takes it and reads it back unchanged.
    static QCoro::Task<std::optional<QString>> lees();
    // Stores the document in the first place that takes it. Whenever the plain copy is written the
    // protected copy goes, so that the newest document is always the one read. `mee` are changes
    // of the preferences that belong with the document (the account count), and `keep` changes
    // built from the settings as the write finds them (the backups of the vault on disk that it
    // replaces, whichever that is then): they are written in the same write, or before it when
    // the document goes to the device key store. A protected copy that does not unprotect is
    // kept aside in the same write.
    static QCoro::Task<> schrijf(QString document, Preferences::Changes mee = {}, Preferences::Build keep = {});
    // Removes every copy, with `keep` and `mee` in the same write.
    static QCoro::Task<> wis(Preferences::Changes mee = {}, Preferences::Build keep = {});
    // The document that `held` settings keep, as lees() finds it there (without the device key
    // store): the protected copy that unprotects (`windows`: data protection is there), else the
    // plain copy, as stored when it does not read as a value.
    static std::optional<QString> documentIn(const Preferences &held, bool windows);

    // Waits for a write of the preferences; VaultException "could not save the wallet on this
    // device: " and the reason when it did not reach the disk.
    static QCoro::Task<> opSchijf(QFuture<void> write);
    static QString nietBewaard(const QString &reason);

    // The second lock, for the safety screen: "the key of your Windows account" with data
    // protection, else "your password alone".
    static QString grendel();

    // `_werkt`: the device key store works. Takes the availability of data protection on its first
    // read and only ever goes from true to false. The safety screen warns while it is false.
    static bool werkt();

    // The host side of the channel; none (the default) makes every channel call fail.
    static void zetKanaal(KluisKanaal *kanaal);

    // Forgets the process-wide state, as a new process starts (tests).
    static void _opnieuw();

    // Data protection is there: the document goes into its protected copy.
    static bool _viaWindows();

private:
    static void _nietMeer();
};

} // namespace qm
