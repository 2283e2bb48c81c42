#pragma once
// The token book: the ERC-20 tokens the user follows, the built-in table of each chain's largest
// tokens, and their balances. Selectors and amounts come from crypto/abi.h and crypto/units.h.

#include "base/beurten.h"
#include "chain/token_lezer.h"
#include "crypto/abi.h"
#include "crypto/units.h"
#include "platform/preferences.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// ================= tokens =================
//
// The token book keeps the ERC-20 tokens the user follows on the chain the wallet shows, with their
// balances for one owner: the user's own list, plus the built-in table of the chain's largest
// tokens, which the book adds by itself after asking each contract for its symbol.

class ApiService;

// The largest number of decimals a token may report: 10^77 is the largest power of ten that fits
// a uint256 amount. A token that reports more is refused.
inline constexpr std::int64_t maxTokenDecimals = 77;

// One followed token.
struct TokenInfo {
    QString address;       // "0x" + 40 lower-case hex digits
    // As the contract reports them, as a name somebody else chose may be shown (toonNaam: no marks
    // that draw nothing, padding folded); the name may be empty.
    QString name;
    QString symbol;
    std::int64_t decimals = 18;
    BigInt faucetAmount;   // one faucet claim of a test token; 0 when the contract has no faucet
    bool ingebouwd = false; // came from the built-in table

    TokenInfo(QString address, QString name, QString symbol, std::int64_t decimals, BigInt faucetAmount = 0,
              bool ingebouwd = false);

    // The address in its display form.
    QString displayAddress() const;
    // {"address","name","symbol","decimals","faucet" (decimal text),"ingebouwd"}.
    nlohmann::ordered_json toJson() const;
    // The stored form back. "address" must be text; a missing "name"/"symbol" is ""; "decimals" is
    // any number cut to an integer (18 when missing) and must lie in 0..77; "faucet" is decimal text
    // or a whole number (0 when missing or unreadable); "ingebouwd" is true only for true. Anything
    // else raises FormatError.
    static TokenInfo fromJson(const nlohmann::ordered_json &json);

    bool operator==(const TokenInfo &other) const = default;
};

// One row of the built-in table.
struct IngebouwdToken {
    QString adres;                     // as listed; empty where the row has no contract address yet
    QString symbool;                   // the symbol the contract must report
    std::optional<QString> coingecko;  // the price service's id of the token
};

// Chain key ("ethereum", "base", ...) -> its rows in order. The first row of a chain is its wrapped
// native coin.
using IngebouwdeTabel = std::map<QString, std::vector<IngebouwdToken>>;

// The built-in table (or, while an IngebouwdeTokensOverride lives, the test's table).
const IngebouwdeTabel &ingebouwdeTokens();

// Puts another built-in table in place for the length of a scope (tests).
class IngebouwdeTokensOverride {
public:
    explicit IngebouwdeTokensOverride(IngebouwdeTabel table);
    ~IngebouwdeTokensOverride();
    IngebouwdeTokensOverride(const IngebouwdeTokensOverride &) = delete;
    IngebouwdeTokensOverride &operator=(const IngebouwdeTokensOverride &) = delete;

private:
    std::unique_ptr<IngebouwdeTabel> _table;
    const IngebouwdeTabel *_previous;
};

// The token book: one per process, following the chain the wallet shows. A change-notifying store;
// persisted per chain under "tokens_" + chain key ("quenmark_tokens" on the own chain), with
// " weg" (removed built-in tokens) and " ingebouwd" (built-in tokens already read) beside it.
class TokenBook : public QObject {
    Q_OBJECT
public:
    // Starts on the own chain ("quenmark"), with no reader, no tokens and no balances.
    explicit TokenBook(ApiService *api, QObject *parent = nullptr);

    // Replaces the token list with the rows stored under the list key; unreadable rows are skipped.
    QCoro::Task<void> load();
    // Follows a chain: keeps the reader (none: the own chain's calls); on a new chain key empties
    // the list and the balances, loads the chain's list and starts adding its built-in tokens
    // without waiting.
    QCoro::Task<void> volgKeten(QString chainKey, std::optional<TokenLezer> reader);

    std::vector<TokenInfo> tokens() const { return _tokens; }
    // Reads every balance for the owner, one token after another; none clears them. A balance that
    // cannot be read is removed (never 0) and its failure text is kept in fout().
    QCoro::Task<void> refresh(std::optional<QString> owner);
    // The stored balance, 0 when there is none.
    BigInt balanceOf(const TokenInfo &token) const;
    // The stored balance, none when it was not read or failed to read.
    std::optional<BigInt> balans(const TokenInfo &token) const;
    // formatUnits of the balance with 4 fraction digits; "" when there is no balance (a balance
    // that failed to read is shown as missing, not as zero).
    QString formatted(const TokenInfo &token) const;

    // Follows a token by its contract address (either address form). Raises AddressFormatException,
    // TokenException "this token is already in the list", "there is no contract at that address"
    // (own chain only) or "that contract does not answer like a token" (no symbol, or more than 77
    // decimals), or the failure of a name, symbol or decimals read; nothing is stored then. After
    // an add every balance is emptied and the owner forgotten.
    QCoro::Task<TokenInfo> add(QString address);
    // Stops following the token once that is stored; a built-in one is remembered as removed so
    // that it stays away. A store that refuses changes nothing (TokenException with the reason).
    QCoro::Task<void> remove(TokenInfo token);

    // transfer(to, amount) calldata: "0x" + 8 + 64 + 64 hex digits. A refused address raises
    // AddressFormatException.
    static QString transferData(const QString &to, const BigInt &amount);

    const QString &chainKey() const { return _chainKey; }
    int teLezen() const { return _teLezen; }
    const std::optional<QString> &owner() const { return _owner; }
    const std::optional<QString> &fout() const { return _fout; }

    // The list key: "quenmark_tokens" on the own chain, else "tokens_" + the chain key.
    QString _key() const;

Q_SIGNALS:
    void changed();

private:
    // What a contract read needs, copied so that a read outlives nothing it uses.
    struct Bron {
        std::optional<TokenLezer> reader;
        QPointer<ApiService> api;
    };
    Bron bron() const;
    static QCoro::Task<QString> _call(Bron bron, QString contract, QString data);
    static QCoro::Task<std::optional<TokenInfo>> _lees(Bron bron, IngebouwdToken row);
    static QCoro::Task<BigInt> _tryNumber(Bron bron, QString address, QString data);
    QCoro::Task<void> vulAan();
    // Stores `tokens` as the list (with `also` in the same write); TokenException "this device
    // could not keep the token list: " and the reason when the store refuses.
    QCoro::Task<void> _save(std::vector<TokenInfo> tokens, Preferences::Changes also) const;

    QPointer<ApiService> _api;
    QString _chainKey;
    std::optional<TokenLezer> _reader;
    std::vector<TokenInfo> _tokens;
    std::map<QString, BigInt> _balances;
    int _teLezen = 0;
    std::optional<QString> _owner;
    // add and remove store one after another, each on the list the one before left.
    Beurten _beurten;
    // Counts refreshes: only the newest one writes its balances.
    std::uint64_t _refreshRun = 0;
    std::optional<QString> _fout;
};

} // namespace qm
