#pragma once
// The market lane: which chain the market lives on, the own chain's node or the evmd test chain,
// with the evmd market contract's address. Both are kept in the preferences store; the lane that
// is in use lives in the app-wide registry (app/stores.h) and is reached through its functions.

#include <QString>
#include <QCoroTask>

#include <optional>

namespace qm {

class WalletKey;

// One of exactly two lanes, compared by identity: not copyable, reached by reference.
class KetenBaan {
public:
    // The own chain's node: "qm-node", path "/", chain 79791, own-chain addresses, hidden markets.
    static const KetenBaan &qmNode();
    // The evmd test chain: "ruza", path "/ruza", chain 79793, plain Ethereum addresses.
    static const KetenBaan &ruza();
    // The evmd lane for exactly "ruza"; the own-node lane for any other text and for none.
    static const KetenBaan &uitNaam(const std::optional<QString> &naam);

    KetenBaan(const KetenBaan &) = delete;
    KetenBaan &operator=(const KetenBaan &) = delete;
    bool operator==(const KetenBaan &other) const { return this == &other; }

    // The lane's name, stored under "markt_baan" and used in market keys.
    const QString naam;
    // The node path every own-chain call of the market passes to ApiService.
    const QString pad;
    // The chain id that signed transactions on the lane use.
    const int chainId;
    // The coin's symbol shown with prices.
    const QString symbool;
    // The lane uses own-chain addresses (else plain Ethereum addresses).
    const bool eigenAdres;
    // A hidden market is possible on the lane.
    const bool verborgenKan;
    // The market contract may be found among the chain feed's contract accounts; on the evmd lane
    // its address comes from the stored evmd market address instead.
    const bool vindtInFeed;

    // The key's address on this lane, lower-cased: its own-chain address or its Ethereum address.
    QString adresVan(const WalletKey &key) const;

private:
    KetenBaan(QString naam, QString pad, int chainId, QString symbool, bool eigenAdres, bool verborgenKan,
              bool vindtInFeed);
};

// The evmd market contract used when no valid address is stored.
inline const QString kRuzaMarktStandaard = QStringLiteral("0x3884c2f033e370c276619340df88912271d58620");

// The text trimmed and lower-cased when that is "0x" and 40 hex digits; otherwise the built-in
// evmd market contract address.
QString ruzaMarktOf(const QString &text);

// The lane state: the lane in use, the stored evmd market address and whether they were loaded
// or set. The own-node lane until laadMarktBaan or zetMarktBaan has run.
class MarktBaan {
public:
    static inline const QString kBaanKey = QStringLiteral("markt_baan");
    static inline const QString _ruzaMarktKey = QStringLiteral("markt_ruza_adres_79793");

    const KetenBaan &huidig() const { return *_marktBaan; }
    // The evmd market address as stored (trimmed, lower-cased when set here); empty until loaded.
    const QString &opgeslagenAdres() const { return _ruzaAdres; }
    bool geladen() const { return _geladen; }

    // Once: reads "markt_baan" into the lane and "markt_ruza_adres_79793" into the stored address
    // (empty when absent). The flag is set only after both reads, so overlapping calls both read.
    QCoro::Task<void> laadMarktBaan();
    // Writes "markt_baan" and then the address trimmed and lower-cased (not validated); only when
    // both writes succeeded does the lane in memory change. A failing write is thrown through.
    QCoro::Task<void> zetMarktBaan(const KetenBaan &lane, QString address);
    // ruzaMarktOf of the stored address.
    QString ruzaMarktAdres() const { return ruzaMarktOf(_ruzaAdres); }

private:
    const KetenBaan *_marktBaan = &KetenBaan::qmNode();
    QString _ruzaAdres;
    bool _geladen = false;
};

} // namespace qm
