#pragma once
// The treasury politics game as the app knows it: the politics contract and the army depot, one
// calldata builder per call, the decoders of proposals and countries, memos, the membership proof
// of parliament, army targets and the refusal texts. Pure functions and constants.

#include "spel/spel_keten.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qm {

enum class VoorstelSoort { betaling = 0, envelop = 1, envelopBetaling = 2 };
enum class VoorstelStatus { geen = 0, open = 1, uitgevoerd = 2, geblokkeerd = 3, mislukt = 4, geannuleerd = 5, ingetrokken = 6 };

QString tekstVan(VoorstelSoort soort);
QString tekstVan(VoorstelStatus status);

struct PolitiekVoorstel {
    std::int64_t id = 0;
    QString land;          // country key
    QString indiener;      // proposer
    QString ontvanger;     // payee or envelope holder
    BigInt bedrag = 0;     // wei
    QString memo;          // "0x" + 64 hex digits
    VoorstelSoort soort = VoorstelSoort::betaling;
    VoorstelStatus status = VoorstelStatus::geen;
    int regime = 0;        // 0 and 1 allow a countersignature
    bool medeGetekend = false;
    std::int64_t eta = 0;  // chain time from which it may be executed; voting closes then
    QString wortel;        // parliament's root when it was proposed
    std::int64_t parlement = 0;  // members then; 0: no vote
    std::int64_t voor = 0;
    std::int64_t tegen = 0;
};

struct PolitiekLand {
    QString code;
    QString hoofdAdres;
    QString ministerAdres;
    int regime = 0;        // 1 democracy, 2 dictatorship, 3 rebellion
    int openVoorstellen = 0;
    std::int64_t parlement = 0;
    bool heeftHoofd() const;
};

class PolitiekKeten {
public:
    PolitiekKeten() = delete;

    static const QString politics;
    static const QString depot;

    // ---- calls ----
    static QString propose(const QString &code, const QString &payee, const BigInt &amount, const QString &memo);
    static QString proposeEnvelope(const QString &code, const QString &holder, const BigInt &amount, const QString &memo);
    static QString spendEnvelope(const QString &code, const QString &payee, const BigInt &amount, const QString &memo);
    static QString withdraw(const BigInt &id);
    static QString vote(const BigInt &id, bool voor, const QStringList &proof);
    static QString countersign(const BigInt &id);
    static QString execute(const BigInt &id);
    static QString supply(const QString &target, const QString &token, const BigInt &amount);
    static QString proposal(const BigInt &id);
    static QString proposalCount();
    static QString countries(const QString &code);
    static QString voted(const BigInt &id, const QString &address);
    static QString frozen();
    static QString treasury();
    static QString capLeft(const QString &code);
    static QString allowance(const QString &code, const QString &holder);
    static QString schatkistSaldo(const QString &code);

    // ---- answers ----
    static std::vector<BigInt> _woorden(const QString &answer, std::size_t n);
    static void _past(const BigInt &word, int bits);
    static QString _adres(const BigInt &word);
    static QString _w32(const BigInt &word);
    static PolitiekVoorstel voorstel(std::int64_t id, const QString &answer);
    static PolitiekLand land(const QString &code, const QString &answer);

    // ---- memos, membership, targets ----
    static QString memo(const QString &text);
    static QString memoTekst(const QString &memo);
    static Knoop blad(const QString &address);
    static bool lidKlopt(const QStringList &proof, const QString &root, const QString &address);
    static QString natieDoel(const QString &code);

    static std::optional<QString> foutTekst(const QString &error);
};

} // namespace qm
