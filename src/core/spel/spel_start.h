#pragma once
// SpelStart: asks the world server for a player's starter grant (a starter stake the server pays
// to the player's EVM address, once per proven phone). The client reads the world's challenge,
// signs one text naming the world host, both addresses and the challenge, adds the device proof
// and posts it; the answer names the grant's transaction. Nothing is signed for the chain here and
// nothing leaves the wallet but the signature. No state: every request starts from the challenge.

#include "base/error.h"
#include "spel/spel_keten.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace qm {

class Wallet;

// Why a grant request failed, as the player reads it.
class SpelStartFout : public Error {
public:
    explicit SpelStartFout(const QString &reden) : Error(reden) {}
    QString reden() const { return text(); }
};

struct SpelStartUitslag {
    QString tx;  // "0x" + 64 lower-case hex digits
};

// The device proof for a signed text: a JSON object that a phone platform makes. This desktop
// build has none (SpelBureaubladToestel); tests give one of their own.
class SpelToestel {
public:
    virtual ~SpelToestel() = default;
    virtual QCoro::Task<SpelKeten::Json> bewijs(QString tekst) = 0;
};

class SpelBureaubladToestel : public SpelToestel {
public:
    QCoro::Task<SpelKeten::Json> bewijs(QString tekst) override;
};

class SpelStart {
public:
    static const QRegularExpression &_nonce();
    static const QRegularExpression &_tx();

    // The desktop's device proof unless another is given.
    explicit SpelStart(std::shared_ptr<SpelToestel> toestel = std::make_shared<SpelBureaubladToestel>());

    // The challenge and the grant's answer are small: the client stops reading past this many
    // bytes, and the request fails as one that did not reach the world.
    static constexpr qint64 antwoordGrens = 16384;

    std::chrono::milliseconds uitdagingTijd{10000};
    std::chrono::milliseconds startTijd{100000};

    QCoro::Task<SpelStartUitslag> vraag(const Wallet *wallet);
    QCoro::Task<SpelStartUitslag> vraagMet(QString adres, QString evm, std::function<QString(const QString &)> signer);
    static QString boodschap(const QString &adres, const QString &evm, const QString &nonce, std::int64_t ts);

private:
    // What a request takes of the object when it starts: it runs on without the object.
    struct Instellingen {
        std::shared_ptr<SpelToestel> toestel;
        std::chrono::milliseconds uitdagingTijd;
        std::chrono::milliseconds startTijd;
    };
    static QCoro::Task<SpelStartUitslag> _vraagMet(QString adres, QString evm,
                                                   std::function<QString(const QString &)> signer,
                                                   Instellingen instellingen);
    static QCoro::Task<SpelKeten::Json> _toestel(std::shared_ptr<SpelToestel> toestel, QString tekst);

    std::shared_ptr<SpelToestel> _toestelBron;
};

} // namespace qm
