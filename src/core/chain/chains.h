#pragma once
// The chain list: what the wallet knows of each chain it can work on (identity, address family,
// key path, endpoints and the kind of service behind them), the twelve built-in chains, the EVM
// chains the user adds, and the one selected chain. ChainBook persists the user's chains under
// "chains_v1" and the selection under "chain_selected", and notifies after every change.

#include "base/beurten.h"
#include "base/error.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

// A user chain that cannot be added; the text is shown as it is.
QM_DECLARE_ERROR(ChainBookException);

// The address family of a chain, in this order.
enum class AddressScheme {
    quenmark,   // the own chain's addresses
    ethereum,   // EVM "0x" addresses
    bitcoin,    // Bitcoin-family addresses
    solana,     // base58 public keys
};

// "quenmark", "ethereum", "bitcoin", "solana".
QString addressSchemeName(AddressScheme scheme);
// "AddressScheme." + the name.
QString toString(AddressScheme scheme);

// An address of a chain of this family as the user sees and copies it: the own chain's "qmk1…"
// form, Ethereum's checksummed 0x form (EIP-55) on an EVM chain, any other as it stands.
// Only the own chain uses qmk1: the same 20 bytes there name another account.
QString displayAddressOn(AddressScheme scheme, const QString &address);
// The same, cut for lists: its first 9 characters, "…", its last 5.
QString shortAddressOn(AddressScheme scheme, const QString &address);

// One chain. Immutable: every field is set at construction.
class ChainDef {
public:
    struct Fields {
        QString id{};
        QString name{};
        std::int64_t chainId = 0;          // 0 for chains without an EVM chain id
        QString symbol{};
        AddressScheme scheme = AddressScheme::ethereum;
        QString rpc{};                     // empty for the own chain (reached through ApiService)
        bool eigen = false;                // added by the user
        int coinType = 60;
        std::optional<QString> hrp{};        // bech32 prefix: receive addresses are native segwit
        std::optional<int> version{};        // base58 version byte of legacy addresses
        std::optional<QString> blockcypherCoin{};
        QString backend = QStringLiteral("evm");   // "evm", "esplora", "blockcypher", "solana"
        QStringList reserves{};              // further endpoints, tried after rpc

        bool operator==(const Fields &) const = default;
    };

    explicit ChainDef(Fields fields) : _f(std::move(fields)) {}

    const QStringList &reserves() const { return _f.reserves; }
    int coinType() const { return _f.coinType; }
    const std::optional<QString> &hrp() const { return _f.hrp; }
    const std::optional<int> &version() const { return _f.version; }
    const std::optional<QString> &blockcypherCoin() const { return _f.blockcypherCoin; }
    const QString &backend() const { return _f.backend; }
    const QString &id() const { return _f.id; }
    const QString &name() const { return _f.name; }
    std::int64_t chainId() const { return _f.chainId; }
    const QString &symbol() const { return _f.symbol; }
    AddressScheme scheme() const { return _f.scheme; }
    const QString &rpc() const { return _f.rpc; }
    bool eigen() const { return _f.eigen; }

    // {"id","name","chainId","symbol","scheme","rpc","eigen"} in that order; "eigen" is always true
    // (only user chains are stored).
    nlohmann::ordered_json toJson() const;
    // A user chain from its stored object. "id", "name", "symbol", "rpc" are taken as text (a
    // missing one reads "null"); "chainId" must be a number (its integer part is taken, else
    // FormatError); "scheme" is quenmark only when it is exactly "quenmark".
    static ChainDef fromJson(const nlohmann::ordered_json &map);

    // The id is "quenmark".
    bool isQuenmark() const;
    // rpc first, then the reserves in order.
    QStringList wegen() const;
    // May be reached while all traffic is forced over Tor: the own chain, an "https://" endpoint,
    // or the BlockCypher backend (whose base address is HTTPS).
    bool overTor() const;

    bool operator==(const ChainDef &) const = default;

private:
    Fields _f;
};

class ChainBook : public QObject {
    Q_OBJECT
public:
    explicit ChainBook(QObject *parent = nullptr);

    // The built-in chains in their fixed order, with the endpoints of the settings in use.
    static std::vector<ChainDef> ingebouwd();

    // Reads "chain_selected" (absent: "quenmark") and appends the stored user chains; a broken
    // entry ends the reading silently, keeping the ones before it. Notifies.
    QCoro::Task<void> load();

    // The built-in chains, then the user's in the order they were added.
    std::vector<ChainDef> all() const;
    // The chain of `all` with the selected id; the own chain when none has it.
    ChainDef current() const;
    const QString &selectedId() const { return _selected; }
    const std::vector<ChainDef> &userChains() const { return _eigen; }

    // Selects any id (one that no chain has makes `current` the own chain) once it is stored, and
    // notifies. A store that refuses leaves the choice as it was: ChainBookException "this device
    // could not keep the chain chosen: " and the reason.
    QCoro::Task<void> kies(QString id);
    // Adds an EVM chain of the user, or throws ChainBookException with the reason. Does not select it.
    QCoro::Task<void> voegToe(std::int64_t chainId, QString name, QString rpc, QString symbol);
    // Removes the user chains with that id; when it was selected, the own chain is selected.
    QCoro::Task<void> verwijder(QString id);

    // With Tor only: the chains of `all` that may go over Tor; otherwise all.
    std::vector<ChainDef> zichtbaar(bool torAlleen) const;
    bool opQuenmark() const;
    // May the current chain be used now (with Tor forced: only when it can go over Tor).
    bool magNu(bool torGedwongen) const;

    // Stores `eigen` as the user's chains under "chains_v1" (and `selected` as the choice, in the
    // same write), then takes them and notifies. Called in the turn of the change it writes. A store that refuses changes nothing:
    // ChainBookException "this device could not keep its chains: " and the reason.
    QCoro::Task<void> _bewaar(std::vector<ChainDef> eigen, std::optional<QString> selected);

Q_SIGNALS:
    void changed();

private:

    std::vector<ChainDef> _eigen;
    QString _selected;
    // kies, voegToe and verwijder one after another, each built on what the one before left.
    Beurten _beurten;
};

} // namespace qm
