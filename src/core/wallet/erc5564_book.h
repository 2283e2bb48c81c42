#pragma once
// The ERC-5564 book: stealth payments on the evmd chain (chain id 79793) by the public standards.
// It pays a meta-address (the announcement, then the coin), registers the user's own meta-address
// in the ERC-6538 registry and looks others up there, scans the announcer's logs in windows of
// 2000 blocks for payments to the loaded keys, reads their balances and sweeps a found one-time
// address on to an address the user names.
//
// Every request goes through the route function the book is given: it maps a circuit name to an
// RPC function. The book names a circuit per address it touches (`kringVan`), one for its scans
// (`_scanKring`) and a fresh one per registry lookup (`_nieuweKring`), so that Tor never carries
// two of them over one circuit. The wallet card passes `ruzaRoute`: the evmd onion with Tor forced.
//
// What a scan found for the current keys is kept in the preferences store under
// "erc5564_79793_" + 16 hex digits of the keys' view key. Refusals are Erc5564Exception, one
// text each; route and codec failures pass through, except in `scan`, which keeps every failure's
// text in `fout`.

#include "crypto/hex.h"
#include "crypto/stealth.h"
#include "crypto/wallet_key.h"
#include "wallet/evm_send.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

class ApiService;

QM_DECLARE_ERROR(Erc5564Exception);

// One payment found: the one-time address, the ephemeral key that opens it, the block of its
// announcement and its balance when last read (not stored).
struct Erc5564Vondst {
    QString address;      // "0x" + 40 lower-case hex digits
    Bytes ephemeral;      // 33 bytes
    std::int64_t block = 0;
    BigInt balance = 0;   // wei; 0 until read

    // {"a": address, "e": 66 hex digits, "b": block}, in that order.
    nlohmann::ordered_json toJson() const;
    // The stored form back, or none for an entry that does not read: not a map, "a" not an address
    // (lower-cased first), "e" not 66 lower-case hex digits, "b" not an integer.
    static std::optional<Erc5564Vondst> fromJson(const nlohmann::ordered_json &value);

    bool operator==(const Erc5564Vondst &other) const = default;
};

// A circuit name -> the RPC function that sends over that circuit.
using RouteFunctie = std::function<RpcFunctie(QString kring)>;
// Signs one legacy transaction and returns the raw transaction ("0x" + hex): Wallet::signTransaction
// for the user's account, WalletKey::signTransaction for a one-time key.
using Ondertekenaar = std::function<QString(const LegacyTx &tx)>;
// Receives the progress texts of a payment.
using Voortgang = std::function<void(const QString &text)>;

// The named options of `zend`.
struct ZendOpties {
    bool alles = false;                  // send everything but the fee
    QString data = QStringLiteral("0x"); // call data; "0x" is a plain transfer
    std::optional<std::int64_t> gas;     // none: estimated
    std::optional<BigInt> waarde;        // wei; none: 0
};

class Erc5564Book : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t ketenId = 79793;
    static constexpr std::int64_t venster = 2000;
    static constexpr int bonPogingen = 15;
    static constexpr std::int64_t overdrachtGas = 21000;
    // The most gas a node's estimate may ask for a call of the announcer or the registry: an
    // announcement, or a registration of 66 bytes of keys, needs about 100000; the wallet signs its
    // own announcements with 300000. Above it nothing is signed and the refusal names the fee.
    static constexpr std::int64_t gasGrens = 300000;

    // `bonWacht`: the wait before each receipt request (2 s in the field; tests shorten it).
    explicit Erc5564Book(RouteFunctie route, QObject *parent = nullptr,
                         std::chrono::milliseconds bonWacht = std::chrono::seconds(2));
    ~Erc5564Book() override;

    // The card's route: ApiService::ruzaRpc with Tor forced and the circuit name. The service must
    // outlive every RPC function made from it.
    static RouteFunctie ruzaRoute(ApiService *api);

    // ---- state (read by the card) ----
    std::vector<Erc5564Vondst> vondsten() const { return _vondsten; }
    BigInt totaal() const;
    // The highest block scanned for the loaded keys; -1: nothing scanned.
    std::int64_t tot() const { return _tot; }
    // Scheme-1 announcements the last scan read.
    std::int64_t gelezen() const { return _gelezen; }
    bool bezig() const { return _bezig; }
    // The last scan's failure text (its leading "Exception: " removed), or none.
    const std::optional<QString> &fout() const { return _fout; }
    // The storage key of the loaded keys; empty before the first `laad`.
    const QString &sleutel() const { return _sleutel; }
    // 16 lower-case hex digits of 8 random bytes: salts this book's circuit names.
    const QString &boekId() const { return _boekId; }

    // ---- steps ----
    // Loads the stored findings of these keys (nothing happens when they are loaded already).
    QCoro::Task<> laad(StealthKeys keys);
    // Scans the announcements from `tot` + 1 (block 0 with `opnieuw`) up to the chain's height,
    // window by window, then reads every finding's balance. Never throws: a failure is kept in
    // `fout`, and the windows finished before it stay stored. A second call while one runs
    // returns at once.
    QCoro::Task<> scan(StealthKeys keys, bool opnieuw = false);
    // The meta-address to pay for what the user typed: "st:quenmark:0x…", the bare keys, or a 0x
    // address registered in the ERC-6538 registry.
    QCoro::Task<MetaAddress> ontvanger(QString tekst);
    // The meta-address registered for an address, or none.
    QCoro::Task<std::optional<MetaAddress>> geregistreerd(QString adres);
    // Pays `bedrag` wei to the meta-address in two transactions from `van`: the announcement,
    // then the coin to the one-time address. Returns the payment.
    QCoro::Task<StealthPayment> betaal(MetaAddress meta, Ondertekenaar ondertekenaar, QString van,
                                       Voortgang voortgang, BigInt bedrag);
    // Sends a finding's whole balance less the fee to `naar` and reads its balance again.
    // Returns the transaction hash.
    QCoro::Task<QString> doorsturen(Erc5564Vondst vondst, StealthKeys keys, QString naar);
    // Registers the keys' meta-address for `van`. Returns the transaction hash.
    QCoro::Task<QString> registreer(QString van, StealthKeys keys, Ondertekenaar ondertekenaar);
    // One transaction over `van`'s circuit; returns its hash once it is in a block.
    QCoro::Task<QString> zend(QString van, QString naar, Ondertekenaar ondertekenaar, ZendOpties opties = {});

    // ---- the parts of the send path ----
    // eth_getBalance [adres, "latest"] through `rpc`, else through the address's own circuit.
    QCoro::Task<BigInt> saldo(QString adres, RpcFunctie rpc = {});
    static QCoro::Task<BigInt> gasPrijs(RpcFunctie rpc);
    // eth_chainId must be 79793, else Erc5564Exception before anything is read or signed.
    static QCoro::Task<void> controleerKeten(RpcFunctie rpc);
    // "qm-" + the first 16 hex digits of keccak256(boekId + ":" + the address lower-cased).
    QString kringVan(const QString &adres) const;

    // kOpslagBegin + chain id + "_" + the first 16 hex digits of keccak256 of the keys' view key.
    static QString opslagSleutel(const StealthKeys &keys, std::int64_t chainId = ketenId);
    static inline const QString kOpslagBegin = QStringLiteral("erc5564_");

    // ---- private pieces, public for the tests ----
    // The gas of a transaction: 21000 for a plain transfer (data "0x"), else eth_estimateGas
    // times 5/4 plus 5000, unbounded (the send bounds it by gasGrens).
    static QCoro::Task<BigInt> _schat(RpcFunctie rpc, QString van, QString naar, BigInt waarde, QString data);
    // A number from the chain: an integer as it is; else its text, trimmed, without "0x", as hex
    // ("" is 0). Anything else is Erc5564Exception.
    static BigInt _getal(const nlohmann::ordered_json &value);
    // wei as "whole.four digits", cut: 1.5·10^18 -> "1.5000".
    static QString _qmk(const BigInt &wei);
    // Up to 18 characters unchanged; longer ones as the first 10, "…" and the last 6.
    static QString _kort(const QString &tekst);
    RpcFunctie _in(const QString &kring) const;
    QString _scanKring() const;
    // "qm-los-" + 16 hex digits of 8 new random bytes.
    static QString _nieuweKring();

Q_SIGNALS:
    void changed();

private:
    // The finds and the height under the store key; the future says whether they reached the disk.
    QFuture<void> _bewaar();
    void _laadNu(const StealthKeys &keys);
    void _zetSaldo(const QString &adres, const BigInt &balance);

    RouteFunctie _route;
    std::chrono::milliseconds _bonWacht;
    QString _boekId;
    std::vector<Erc5564Vondst> _vondsten;
    std::int64_t _tot = -1;
    std::int64_t _gelezen = 0;
    bool _bezig = false;
    std::optional<QString> _fout;
    QString _sleutel;
};

} // namespace qm
