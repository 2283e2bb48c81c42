#pragma once
// Signing in to the world web page with the wallet instead of a password: a one-time challenge
// from the world server, signed by the current account, traded for a one-time sign-in link that
// the world page host then opens. It runs directly against the world server over HTTPS (the
// system's roots plus Config::extraRoots, no pin), one client per sign-in, and stores nothing.

#include "base/error.h"

#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace qm {

class Wallet;

// A failed sign-in: one text for the user (`reden`).
class WereldFout : public Error {
public:
    using Error::Error;
    const QString &reden() const noexcept { return text(); }
};

struct WereldAanmelding {
    QString link;                  // "https://" + world host + the server's "/spel/in/..." path
    bool bewezen = false;          // the server accepted a device proof
    std::optional<QString> reden;  // none when proven, else why not
};

class WereldLogin {
public:
    WereldLogin() = delete;

    // The current account of an unlocked wallet signs in; otherwise WereldFout "unlock your
    // wallet first (WALLET tab)" before anything is sent.
    static QCoro::Task<WereldAanmelding> meldAan(Wallet &wallet);
    // `sign` turns the claim text into a signature text. Every failure is a WereldFout.
    static QCoro::Task<WereldAanmelding> meldAanMet(QString address, std::function<QString(const QString &)> sign);
};

} // namespace qm
