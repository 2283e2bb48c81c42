// The wallet panel's sending: one payment on the selected chain (`_submit`), the private payment
// of the own chain, the SEND tab's steps (check, send, MAX, follow a token) and the moves of whole
// balances. A send reports success only with the hash the chain gave back; an answer lost on the
// way back is looked up by the locally computed hash before it counts as failed.

#include "wallet_panel_state.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "chain/bitcoin.h"
#include "chain/bitcoin_service.h"
#include "chain/chain_rpc.h"
#include "chain/solana.h"
#include "chain/solana_service.h"
#include "chain/solana_wire.h"
#include "chain/teken_grenzen.h"
#include "crypto/evm_address.h"
#include "crypto/qm_address.h"
#include "crypto/stealth.h"
#include "crypto/units.h"
#include "crypto/vault.h"
#include "crypto/wallet_key.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "wallet/activity.h"
#include "wallet/evm_send.h"
#include "wallet/stealth_book.h"
#include "wallet/wallet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QCoroFuture>
#include <QCoroTimer>

#include <chrono>

namespace qm {

namespace {

const QString kNoSeedAddress =
    QStringLiteral("an imported key has no address on this chain — it is not derived from your phrase");

QString lockedText()
{
    return WalletPanelState::tr("the wallet is locked");
}

// The address forms of a Bitcoin-family chain.
BitcoinNet netOf(const ChainDef &chain)
{
    if (const auto net = BitcoinNet::forCoinType(static_cast<std::uint32_t>(chain.coinType())))
        return *net;
    BitcoinNet net = BitcoinNet::bitcoin();
    net.hrp = chain.hrp().value_or(QString());
    if (chain.version())
        net.pubkeyHashVersion = static_cast<std::uint8_t>(*chain.version());
    return net;
}

// The same chain as a JSON-RPC function, for the shared EVM steps.
RpcFunctie evmRpc(ChainRpc *chainRpc, ChainDef chain)
{
    return [chainRpc, chain](QString method, Json params) -> QCoro::Task<Json> {
        return chainRpc->call(chain, std::move(method), std::move(params));
    };
}

// A raw transaction on another EVM chain, the same way.
QCoro::Task<QString> zendEvm(ChainRpc *chainRpc, ChainDef chain, QString raw)
{
    RpcFunctie rpc = evmRpc(chainRpc, chain);
    QString hash = co_await zendRauw(std::move(rpc), std::move(raw));
    co_return hash;
}

// The gas of a plain coin send on an EVM chain. An account without code takes the transfer's 21000;
// a contract runs its code on receiving, so the chain estimates that very call (with room, bounded),
// and a call it says would fail is refused before anything is signed: once mined, a reverted send
// still costs its fee and moves nothing.
QCoro::Task<std::int64_t> evmMuntGas(ChainRpc *rpc, ChainDef chain, QString from, QString to, BigInt value,
                                     BigInt gasPrice)
{
    Json codeParams = Json::array();
    codeParams.push_back(to.toStdString());
    codeParams.push_back("latest");
    const Json code = co_await rpc->call(chain, QStringLiteral("eth_getCode"), std::move(codeParams));
    const QString codeHex = ApiService::jsonTekst(code).trimmed();
    if (codeHex.isEmpty() || codeHex.compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0)
        co_return WalletPanelState::evmGasPlain;
    Json call = Json::object();
    call["from"] = from.toStdString();
    call["to"] = to.toStdString();
    call["value"] = value == 0 ? std::string("0x0") : "0x" + value.str(0, std::ios_base::hex);
    call["data"] = "0x";
    Json params = Json::array();
    params.push_back(std::move(call));
    Json estimate;
    try {
        estimate = co_await rpc->call(chain, QStringLiteral("eth_estimateGas"), std::move(params));
    } catch (const ChainRpcError &refusal) {
        throw Error(WalletPanelState::tr("that address is a contract, and the chain says it would refuse this ")
                    + chain.symbol() + WalletPanelState::tr(" (") + refusal.text()
                    + WalletPanelState::tr(") — nothing was sent, and no fee was paid"));
    }
    const std::optional<BigInt> read = readHexNumber(withoutHexPrefix(ApiService::jsonTekst(estimate).trimmed()));
    if (!read || *read <= 0)
        throw FormatError(WalletPanelState::tr("the chain gave no readable gas estimate: ")
                          + ApiService::jsonTekst(estimate).left(80));
    const BigInt gas = *read * 5 / 4 + 5000;
    eisGasLimietBinnen(gas, WalletPanelState::evmGasWithData, gasPrice, chain.symbol());
    co_return static_cast<std::int64_t>(gas);
}

// What an own-chain send needs, taken at once: the panel may be gone, the account changed or the
// chain feed moved on by the time the transaction goes out.
struct EigenAfzender {
    QPointer<Wallet> wallet;
    Account account;
    std::int64_t chainId = 0;
    BigInt gasPrice;
    std::shared_ptr<ApiService> service;
};

EigenAfzender eigenAfzender(Wallet *wallet, const ChainFeed *feed, std::shared_ptr<ApiService> service)
{
    if (!wallet || !wallet->isOpen())
        throw VaultException(lockedText());
    const std::optional<Account> account = wallet->current();
    if (!account)
        throw VaultException(lockedText());
    const std::int64_t chainId = beantwoordeChainId(feed);
    if (!service)
        throw Error(WalletPanelState::tr("there is no connection to the chain"));
    return EigenAfzender{wallet, *account, chainId, feed->minGasPrice(), std::move(service)};
}

std::int64_t eigenGas(const Bytes &calldata)
{
    return calldata.empty() ? WalletPanelState::ownGasPlain : WalletPanelState::ownGasWithData;
}

// The own-chain balance of an address, in wei.
QCoro::Task<BigInt> eigenSaldo(std::shared_ptr<ApiService> service, QString address)
{
    const QString hex = co_await service->quenmarkBalance(address, Route::ordinary);
    const std::optional<BigInt> balance = readHexNumber(withoutHexPrefix(hex));
    if (!balance)
        throw FormatError(WalletPanelState::tr("the chain gave no readable balance: ") + hex.left(80));
    co_return *balance;
}

// Refuses, before anything is signed, what the node would refuse after it: `value` plus the most
// the fee can be (every unit of `gas` at `gasPrice`) above what the account holds.
void eisGenoeg(const BigInt &held, const BigInt &value, std::int64_t gas, const BigInt &gasPrice, const QString &symbol)
{
    const BigInt fee = BigInt(gas) * gasPrice;
    if (value + fee <= held)
        return;
    QString text = WalletPanelState::tr("that is more ") + symbol + WalletPanelState::tr(" than you hold");
    if (fee > 0)
        text += WalletPanelState::tr(", with up to ") + exactUnits(fee, 18) + QLatin1Char(' ') + symbol
            + WalletPanelState::tr(" for the fee");
    throw Error(text);
}

// Signs and sends one own-chain transaction with the captured account. It refuses to sign once the
// wallet has been locked, unless `naSlot`: the second half of a step the user already began (the
// announcement of a payment that went out) completes with the key it was begun with.
QCoro::Task<QString> zendEigenVan(EigenAfzender van, QString to, Bytes calldata, BigInt amount, bool naSlot)
{
    LegacyTx tx;
    tx.chainId = van.chainId;
    tx.to = to.trimmed();
    tx.value = amount;
    tx.gasLimit = eigenGas(calldata);
    tx.gasPrice = van.gasPrice;
    tx.data = std::move(calldata);
    // Refused before anything is asked of the chain.
    eisEigenKetenTx(tx);
    const std::uint64_t nonce = co_await van.service->quenmarkNonce(van.account.address(), Route::ordinary);
    if (!naSlot && (!van.wallet || !van.wallet->isOpen()))
        throw VaultException(lockedText());
    tx.nonce = static_cast<std::int64_t>(nonce);
    const QString raw = van.account.key().signTransaction(tx);
    QString hash = co_await zendEigen(van.service, raw, Route::ordinary);
    hash = hash.trimmed();
    if (hash.isEmpty() || hash == QLatin1String("null"))
        throw Error(WalletPanelState::tr("the chain gave no transaction hash, so this cannot count as sent"));
    co_return hash;
}

int coinDecimals(const ChainDef &chain)
{
    switch (chain.scheme()) {
    case AddressScheme::bitcoin:
        return 8;
    case AddressScheme::solana:
        return 9;
    default:
        return 18;
    }
}

// The own chain's name, whichever chain is selected.
QString ownChainName(const ChainBook &chains)
{
    for (const ChainDef &chain : chains.all()) {
        if (chain.scheme() == AddressScheme::quenmark)
            return chain.name();
    }
    return chains.current().name();
}

// The amount field as the send reads it: trimmed (a comma is read by the amount reader itself,
// which refuses one that groups thousands).
QString amountText(const QString &field)
{
    return field.trimmed();
}

} // namespace

// ---- one payment ----

QCoro::Task<QString> WalletPanelState::_submit(QString to, QString data, std::optional<std::int64_t> gas,
                                               std::optional<BigInt> value)
{
    // Everything the send needs is taken now: the panel may be gone, the account changed or the
    // token choice moved on by the time an answer comes.
    QPointer<Wallet> wallet = _wallet;
    if (!wallet || !wallet->isOpen())
        throw VaultException(lockedText());
    const std::optional<Account> account = wallet->current();
    if (!account)
        throw VaultException(lockedText());
    const ChainDef chain = chains()->current();
    const BigInt amount = value.value_or(BigInt(0));
    QString dataHex = data.trimmed();
    if (dataHex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        dataHex.remove(0, 2);
    if (dataHex.size() % 2 != 0 || !isHexDigits(dataHex))
        throw FormatError(tr("the call data is not whole bytes of hex"));
    const Bytes calldata = hexToBytes(dataHex);
    const std::optional<TokenInfo> token = _gekozenToken();
    const QString amountField = _amount;

    QString hash;
    switch (chain.scheme()) {
    case AddressScheme::quenmark: {
        EigenAfzender van = eigenAfzender(wallet, feed(), api());
        // A price above the ceiling is refused for what it is, before the balance is weighed.
        eisGasBinnenPlafond(van.chainId, van.gasPrice, eigenGas(calldata), chain.symbol());
        const BigInt held = co_await eigenSaldo(van.service, van.account.address());
        eisGenoeg(held, amount, eigenGas(calldata), van.gasPrice, chain.symbol());
        hash = co_await zendEigenVan(std::move(van), to, calldata, amount, false);
        break;
    }
    case AddressScheme::ethereum: {
        if (!_root)
            throw Error(tr("there is no connection to the chain"));
        ChainRpc *rpc = &chainRpcOf(*_root);
        const QString from = account->key().ethereumAddress();
        const std::uint64_t nonce = co_await rpc->nonce(chain, from);
        const BigInt gasPrice = co_await rpc->gasPrice(chain);
        std::int64_t gasLimit = gas ? *gas : evmGasWithData;
        std::optional<BigInt> held;
        if (!gas && calldata.empty()) {
            // What cannot pay even a plain transfer is refused for that, not as the contract's refusal.
            eisGasBinnenPlafond(chain.chainId(), gasPrice, evmGasPlain, chain.symbol());
            held = co_await rpc->balance(chain, from);
            eisGenoeg(*held, amount, evmGasPlain, gasPrice, chain.symbol());
            gasLimit = co_await evmMuntGas(rpc, chain, from, to.trimmed(), amount, gasPrice);
        }
        eisGasBinnenPlafond(chain.chainId(), gasPrice, gasLimit, chain.symbol());
        if (!held)
            held = co_await rpc->balance(chain, from);
        eisGenoeg(*held, amount, gasLimit, gasPrice, chain.symbol());
        if (!wallet || !wallet->isOpen())
            throw VaultException(lockedText());
        LegacyTx tx;
        tx.chainId = chain.chainId();
        tx.nonce = static_cast<std::int64_t>(nonce);
        tx.to = to.trimmed();
        tx.value = amount;
        tx.gasLimit = gasLimit;
        tx.gasPrice = gasPrice;
        tx.data = calldata;
        eisGasBinnenPlafond(tx, chain.symbol());
        const QString raw = account->key().signTransaction(tx);
        hash = co_await zendEvm(rpc, chain, raw);
        break;
    }
    case AddressScheme::bitcoin: {
        const SecretBytes *seed = wallet->seed();
        if (!seed)
            throw VaultException(lockedText());
        // An imported key sits on no path of the seed; its negative index names no key here.
        if (account->index() < 0)
            throw Error(kNoSeedAddress);
        const auto index = static_cast<std::uint32_t>(account->index());
        const auto coinType = static_cast<std::uint32_t>(chain.coinType());
        if (chain.backend() == QLatin1String("blockcypher")) {
            hash = co_await dogeBetaal(amount, coinType, index, chain.rpc(), to.trimmed(), SecretBytes(*seed));
        } else {
            hash = co_await bitcoinBetaal(amount, coinType, chain.hrp().value_or(QStringLiteral("bc")), index,
                                          to.trimmed(), chain.blockcypherCoin(), chain.wegen(), SecretBytes(*seed));
        }
        break;
    }
    case AddressScheme::solana: {
        const SecretBytes *seed = wallet->seed();
        if (!seed)
            throw VaultException(lockedText());
        if (account->index() < 0)
            throw Error(kNoSeedAddress);
        const auto index = static_cast<std::uint32_t>(account->index());
        const QStringList urls = chain.wegen();
        if (token) {
            // The token's own units: the caller's value, else the amount field.
            const BigInt units = value ? *value : parseUnits(amountText(amountField), token->decimals);
            hash = co_await splVerstuur(index, units, static_cast<int>(token->decimals), token->address, to.trimmed(),
                                        urls, SecretBytes(*seed));
            break;
        }
        const SecretBytes key = solanaPrivateKey(*seed, index);
        const Bytes from = solanaPubkey(*seed, index);
        const Bytes recipient = solanaAdresBytes(to);
        const Bytes blockhash = co_await solanaBlokhash(urls);
        const Bytes message = solanaTransferBericht(blockhash, amount, recipient, from);
        const QString transaction = solanaTeken(message, key);
        const std::optional<QString> refusal = co_await solanaProbeer(transaction, urls);
        if (refusal)
            throw VaultException(tr("the chain would refuse this: ") + *refusal);
        hash = co_await solanaVerstuur(transaction, urls);
        break;
    }
    }
    hash = hash.trimmed();
    if (hash.isEmpty() || hash == QLatin1String("null"))
        throw Error(tr("the chain gave no transaction hash, so this cannot count as sent"));
    co_return hash;
}

QCoro::Task<> WalletPanelState::_sendPrivate(QString metaAddress, BigInt wei)
{
    QPointer<WalletPanelState> self(this);
    // Everything the payment and its announcement need is taken before the first wait: a section
    // change or a lock may take the panel away while the payment goes out (seconds over Tor), and
    // the announcement goes all the same.
    QPointer<StealthBook> stealth = _stealth;
    const StealthPayment payment = createStealthPayment(MetaAddress::decode(metaAddress));
    EigenAfzender van = eigenAfzender(_wallet, feed(), api());
    const QString symbol = chains()->current().symbol();
    // Without its announcement the recipient could never find the payment: the announcer is
    // looked for as the scan does, and without one nothing is paid.
    if (stealth && stealth->announcer().isEmpty()) {
        QStringList candidates = _contractsOfTheFeed();
        co_await stealth->discoverAnnouncers(std::move(candidates));
    }
    const QString announcer = stealth ? stealth->announcer() : QString();
    if (announcer.isEmpty())
        throw Error(tr("no announcer on this chain: a private payment could not be found by its recipient"));
    const Bytes announcement = hexToBytes(StealthAnnouncer::calldata(payment).mid(2).toStdString());
    // The coin for the payment and for both fees, or neither goes out; both fees within the ceiling.
    eisGasBinnenPlafond(van.chainId, van.gasPrice, ownGasPlain + ownGasWithData, symbol);
    const BigInt held = co_await eigenSaldo(van.service, van.account.address());
    eisGenoeg(held, wei, ownGasPlain + ownGasWithData, van.gasPrice, symbol);
    EigenAfzender announcer_van = van;
    const QString hash = co_await zendEigenVan(std::move(van), payment.address, Bytes(), wei, false);

    // The payment is out: from here on a failure must not read as if nothing was paid, and the hint
    // the recipient needs without an announcement is kept with the payment's activity record.
    QString failure;
    bool announced = false;
    try {
        const QString sent = co_await zendEigenVan(std::move(announcer_van), announcer, announcement, BigInt(0), true);
        announced = !sent.isEmpty();
    } catch (const std::exception &error) {
        failure = displayText(error);
    }
    std::optional<QString> hintNotKept;
    if (!announced) {
        QFuture<void> keeping = Activity::noteerHint(payment.address, payment.ephemeralHex());
        try {
            co_await keeping;
        } catch (const PreferencesError &error) {
            hintNotKept = error.text();
        }
    }
    if (!self)
        co_return;
    if (announced) {
        _status = tr("sent privately — ") + hash;
    } else {
        _status = tr("sent — ") + hash + tr(", but the announcement failed: ") + failure
            + tr(". Give them this hint: ") + payment.ephemeralHex()
            + (hintNotKept ? tr(" (this device could not keep it: ") + *hintNotKept + u')' : QString());
    }
    notify();
}

// ---- the SEND tab ----

std::optional<TokenInfo> WalletPanelState::_gekozenToken() const
{
    if (!_sendToken)
        return std::nullopt;
    // A token chosen on another chain, or one no longer followed, is not sent here.
    for (const TokenInfo &token : _tokensNu()) {
        if (token.address == _sendToken->address)
            return token;
    }
    return std::nullopt;
}

void WalletPanelState::setSendToken(std::optional<TokenInfo> token)
{
    _sendToken = std::move(token);
    notify();
}

QCoro::Task<> WalletPanelState::_send()
{
    QPointer<WalletPanelState> self(this);
    const QString recipient = _to.trimmed();
    const QString amountField = amountText(_amount);
    const ChainDef chain = chains()->current();
    const bool own = chain.scheme() == AddressScheme::quenmark;
    const bool isPrivate = recipient.toLower().startsWith(QLatin1String("qmkm1"));
    const std::optional<TokenInfo> token = _gekozenToken();
    const auto refuse = [this](const QString &text) { _warn(text); };

    // The recipient was typed for another chain: the same text names another account here (an
    // Ethereum address on the own chain is one this key never reaches), so it is asked for again.
    if (!recipient.isEmpty() && _toKeten != chain.id()) {
        refuse(tr("that recipient was entered for ") + _toKetenNaam + tr(" — enter it again for ") + chain.name()
               + tr("; nothing was sent"));
        co_return;
    }
    if (isPrivate && !own) {
        refuse(tr("a private address only exists on Quen Mark; on ") + chain.name()
               + tr(" there is no pool to pay from"));
        co_return;
    }
    // An own-chain recipient is read as every own-chain address field reads one.
    std::optional<OwnChainRecipient> ownRecipient;
    if (own && !isPrivate) {
        ownRecipient = _readOwnRecipient(recipient);
        if (!ownRecipient)
            co_return;
    }
    try {
        if (isPrivate) {
            MetaAddress::decode(recipient);
        } else {
            switch (chain.scheme()) {
            case AddressScheme::quenmark:
                break;
            case AddressScheme::solana:
                solanaAdresBytes(recipient);
                break;
            case AddressScheme::bitcoin:
                scriptVoorAdres(recipient, netOf(chain));
                break;
            case AddressScheme::ethereum:
                readEvmAddress(recipient, tr("on ") + chain.name() + tr(" an address is 0x followed by 40 hex characters"));
                break;
            }
        }
    } catch (const std::exception &error) {
        refuse(displayText(error));
        co_return;
    }
    // The amount in the units that go out, read exactly: a digit the unit cannot carry is refused
    // rather than cut, and what is left must be more than nothing. A private payment goes in its
    // own steps.
    const bool privateCoin = isPrivate && !token;
    const int decimals = token ? int(token->decimals) : privateCoin ? privateDecimals : coinDecimals(chain);
    const TypedAmount read = readTypedAmount(amountField, decimals);
    if (read.refusal != AmountRefusal::none) {
        if (privateCoin && read.refusal == AmountRefusal::tooManyDecimals)
            refuse(tr("a private payment has at most %1 decimals").arg(decimals));
        else
            refuse(amountRefusalText(read.refusal, token ? token->symbol : chain.symbol(), decimals, tr("enter an amount")));
        co_return;
    }
    const std::optional<BigInt> units = read.units;
    if (token && _saldoVan(*token) < *units) {
        refuse(tr("that is more ") + token->symbol + tr(" than you hold"));
        co_return;
    }
    // A raw 0x address on the own chain goes only once the user has seen it in the own chain's
    // checksummed form and said yes; the field then holds that form.
    QString to = recipient;
    if (ownRecipient) {
        QCoro::Task<bool> asking =
            _confirmRaw(*ownRecipient, tr("Send on ") + chain.name() + tr(" to a 0x address?"), tr("SEND"),
                        tr("Send only if it is the ") + chain.name() + tr(" address you mean."), tr("nothing was sent"));
        const bool yes = co_await std::move(asking);
        if (!self || !yes)
            co_return;
        if (chains()->current().id() != chain.id()) {
            refuse(tr("the chain changed while you were asked; nothing was sent"));
            co_return;
        }
        to = ownRecipient->wire;
        if (ownRecipient->raw)
            setTo(ownRecipient->display);
    }

    _busy = true;
    _status.clear();
    notify();

    std::optional<QString> hash;
    bool paidPrivately = false;
    QString failure;
    try {
        if (isPrivate) {
            if (token)
                throw Error(tr("only the chain's own coin can be sent privately for now"));
            const BigInt wei = *units * boost::multiprecision::pow(BigInt(10), unsigned(coinDecimals(chain) - privateDecimals));
            co_await _sendPrivate(recipient, wei);
            paidPrivately = true;
        } else if (!token) {
            const QString sent = co_await _submit(to, QString(), std::nullopt, *units);
            hash = sent;
        } else if (chain.scheme() == AddressScheme::solana) {
            // An SPL token goes to the recipient itself; there is no contract call to make.
            const QString sent = co_await _submit(to, QString(), std::nullopt, *units);
            hash = sent;
        } else {
            const QString data = TokenBook::transferData(to, *units);
            const QString sent = co_await _submit(token->address, data);
            hash = sent;
        }
    } catch (const std::exception &error) {
        failure = displayText(error);
    }
    if (!self)
        co_return;
    _busy = false;
    // AVAILABLE is read again whatever came of it: a send that went moved the coin, one the chain
    // turned back still cost its fee, and one whose answer was lost may have gone.
    if (!paidPrivately && !hash) {
        // The fields keep what the user typed.
        _warn(failure);
    } else if (hash && chain.scheme() == AddressScheme::ethereum && _root) {
        // On an EVM chain a transaction the node took may still be reverted when it is mined: the
        // fee is paid and nothing moves. It counts as sent only once its receipt says so.
        _busy = true;
        notify();
        RpcFunctie rpc = evmRpc(&chainRpcOf(*_root), chain);
        QCoro::Task<std::optional<bool>> following =
            wachtOpBon(std::move(rpc), *hash, receiptPolls, std::chrono::milliseconds(receiptWaitMs));
        const std::optional<bool> verdict = co_await std::move(following);
        if (!self)
            co_return;
        _busy = false;
        if (verdict && !*verdict) {
            // Nothing moved: the fields keep what the user typed.
            _warn(tr("the send failed on the chain: the fee was paid, the ") + (token ? token->symbol : chain.symbol())
                  + tr(" did not move — ") + *hash);
        } else {
            if (verdict)
                _status = tr("sent — ") + *hash;
            else
                _warn(tr("sent, but the chain has not confirmed it yet — look at ACTIVITY in a moment before you try "
                         "again (")
                      + *hash + u')');
            _clearSendFields();
        }
    } else {
        if (hash)
            _status = tr("sent — ") + *hash;
        _clearSendFields();
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(afterSendMs));
    if (!self)
        co_return;
    co_await _refresh();
}

void WalletPanelState::_clearSendFields()
{
    _to.clear();
    _amount.clear();
    emit fieldsChanged();
    notify();
}

// ---- recipients on the own chain ----

std::optional<QString> WalletPanelState::_anotherChainsAddress(const QString &typed) const
{
    if (inEthereumCase(typed))
        return ethereumFormRefusal();
    const QString text = typed.trimmed().toLower();
    if (!text.startsWith(QLatin1String("0x")) || !_wallet)
        return std::nullopt;
    // The same key has another address on each kind of chain: its Ethereum address here names
    // an account nobody holds.
    for (const Account &account : _wallet->accounts()) {
        if (account.key().ethereumAddress().toLower() == text)
            return tr("that is the Ethereum address of your account ") + account.name() + tr(": coin sent to it on ")
                + ownChainName(*chains()) + tr(" cannot be reached — there that account is ") + account.displayAddress();
    }
    return std::nullopt;
}

std::optional<OwnChainRecipient> WalletPanelState::_readOwnRecipient(const QString &typed)
{
    if (const std::optional<QString> other = _anotherChainsAddress(typed)) {
        _warn(*other);
        return std::nullopt;
    }
    try {
        return readOwnChainRecipient(typed);
    } catch (const std::exception &error) {
        _warn(displayText(error));
        return std::nullopt;
    }
}

QCoro::Task<bool> WalletPanelState::_confirmRaw(OwnChainRecipient recipient, QString title, QString action,
                                                QString goOn, QString declined, QString notice)
{
    if (!recipient.raw)
        co_return true;
    QPointer<WalletPanelState> self(this);
    const QString chain = ownChainName(*chains());
    const QString uitleg =
        tr("0x… is how Ethereum and chains like it write an address, and your key has another address there: coin "
           "sent here to an address meant for another chain cannot be reached. On ")
        + chain + tr(" this address is written, with its checksum,\n") + recipient.display + u'\n' + goOn;
    QCoro::Task<bool> asking = _askYes(title, uitleg, action, notice);
    const bool yes = co_await std::move(asking);
    if (!self)
        co_return false;
    if (!yes)
        _warn(declined);
    co_return yes;
}

QCoro::Task<std::optional<QString>> WalletPanelState::_ownRecipient(QString typed, QString title, QString action,
                                                                    QString goOn, QString declined, QString notice)
{
    const std::optional<OwnChainRecipient> read = _readOwnRecipient(typed);
    if (!read)
        co_return std::nullopt;
    QPointer<WalletPanelState> self(this);
    QCoro::Task<bool> asking =
        _confirmRaw(*read, std::move(title), std::move(action), std::move(goOn), std::move(declined), std::move(notice));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return std::nullopt;
    co_return read->wire;
}

QCoro::Task<> WalletPanelState::_allesMinusKosten(ChainDef chain)
{
    QPointer<WalletPanelState> self(this);
    const std::optional<QString> address = _adresVoor(chain);
    if (!address)
        co_return;
    _amount = QStringLiteral("…");
    emit fieldsChanged();
    const QString recipient = _to.trimmed();
    const bool legacy = chain.backend() == QLatin1String("blockcypher");

    std::optional<BigInt> result;
    QString failure;
    try {
        std::vector<Utxo> utxos;
        if (legacy) {
            // Dogecoin's outputs and fee come from BlockCypher, as its payment reads them.
            std::vector<Utxo> read = co_await blockcypherStukjes(*address, chain.rpc());
            utxos = std::move(read);
        } else {
            std::vector<Utxo> read = co_await bitcoinStukjes(*address, chain.wegen(), chain.blockcypherCoin());
            utxos = std::move(read);
        }
        if (utxos.empty())
            throw BitcoinException(tr("nothing to spend yet"));
        BigInt total = 0;
        for (const Utxo &utxo : utxos)
            total += utxo.value;
        Bytes script;
        try {
            script = scriptVoorAdres(recipient, netOf(chain));
        } catch (const std::exception &) {
            // No usable recipient yet: an output of the usual size stands in for it (a segwit
            // key hash, or a legacy one where the chain has no segwit).
            script = Bytes(legacy ? 25 : 22, 0);
        }
        const std::vector<Uitgang> outputs{Uitgang{script, total}};
        BigInt fee;
        if (legacy) {
            const BigInt perKb = co_await blockcypherKosten(chain.rpc());
            // One unit per byte more than the payment will pay, as on the witness chains.
            fee = BigInt(oudeGrootte(utxos.size(), outputs)) * (perKb + 1000) / 1000;
        } else {
            const std::int64_t rate = co_await bitcoinKostenPerByte(chain.wegen());
            fee = BigInt(rate + 1) * virtueleGrootte(utxos.size(), outputs);
        }
        result = total - fee;
    } catch (const std::exception &error) {
        failure = displayText(error);
    }
    if (!self)
        co_return;
    if (!result) {
        _amount.clear();
        _status = failure;
    } else if (*result <= stofGrens()) {
        _amount.clear();
        _status = tr("the fee would eat what is here");
    } else {
        _amount = formatUnits(*result, 8, 8);
    }
    emit fieldsChanged();
    notify();
}

QCoro::Task<> WalletPanelState::_max()
{
    const ChainDef chain = chains()->current();
    const std::optional<TokenInfo> token = _gekozenToken();
    if (!token && chain.scheme() == AddressScheme::bitcoin) {
        co_await _allesMinusKosten(chain);
        co_return;
    }
    const QString text = token ? formatUnits(_saldoVan(*token), token->decimals, 6) : _balance;
    if (!text.isEmpty()) {
        _amount = text;
        emit fieldsChanged();
    }
}

QCoro::Task<> WalletPanelState::_addToken()
{
    QPointer<WalletPanelState> self(this);
    QPointer<TokenBook> tokens = _tokens;
    if (!tokens)
        co_return;
    QString address = _tokenAddress;
    const ChainDef chain = chains()->current();
    if (chain.scheme() == AddressScheme::quenmark) {
        QCoro::Task<std::optional<QString>> reading =
            _ownRecipient(address, tr("Follow a token at a 0x address?"), tr("FOLLOW"),
                          tr("Follow it only if it is the ") + chain.name() + tr(" contract you mean."),
                          tr("no token was followed"));
        const std::optional<QString> wire = co_await std::move(reading);
        if (!self || !tokens || !wire)
            co_return;
        if (chains()->current().id() != chain.id()) {
            _warn(tr("the chain changed while you were asked; no token was followed"));
            co_return;
        }
        address = *wire;
    } else if (chain.scheme() == AddressScheme::ethereum) {
        try {
            address = readEvmAddress(address, tr("on ") + chain.name() + tr(" an address is 0x followed by 40 hex characters"));
        } catch (const std::exception &error) {
            _warn(displayText(error));
            co_return;
        }
    }
    _busy = true;
    _status.clear();
    notify();
    std::optional<TokenInfo> added;
    QString failure;
    try {
        const TokenInfo token = co_await tokens->add(address);
        added = token;
    } catch (const std::exception &error) {
        failure = displayText(error);
    }
    if (!self)
        co_return;
    _busy = false;
    if (!added) {
        // The form stays open with what was typed.
        _warn(failure);
        co_return;
    }
    _tokenAddress.clear();
    emit fieldsChanged();
    _followToken = false;
    _status = tr("now following ") + added->symbol;
    notify();
    co_await _refresh();
}

QStringList WalletPanelState::_contractsOfTheFeed() const
{
    QStringList out;
    ChainFeed *chainFeed = feed();
    if (!chainFeed)
        return out;
    const Json accounts = chainFeed->accounts();
    if (!accounts.is_array())
        return out;
    for (const Json &entry : accounts) {
        if (!entry.is_object())
            continue;
        double codeSize = 0;
        if (const auto size = entry.find("codeSize"); size != entry.end() && size->is_number())
            codeSize = size->get<double>();
        if (!(codeSize > 0))
            continue;
        QString address;
        if (const auto found = entry.find("address"); found != entry.end() && !found->is_null())
            address = ApiService::jsonTekst(*found);
        if (!address.isEmpty())
            out << address;
    }
    return out;
}

QStringList WalletPanelState::_contractsOnChain() const
{
    // The own node's feed names the own chain's contracts: on another chain the same 20 bytes are
    // somebody else's contract, or nobody's.
    if (!chains()->current().isQuenmark())
        return {};
    QStringList followed;
    if (_tokens) {
        for (const TokenInfo &token : _tokens->tokens())
            followed << token.address;
    }
    QStringList out;
    for (const QString &address : _contractsOfTheFeed()) {
        if (!followed.contains(address))
            out << address;
    }
    return out;
}

QString WalletPanelState::_adresVoorbeeld(const ChainDef &chain)
{
    switch (chain.scheme()) {
    case AddressScheme::solana:
        return tr("a Solana address, base58");
    case AddressScheme::bitcoin:
        return chain.hrp().value_or(tr("address")) + tr("1… address");
    default:
        return tr("0x… address on ") + chain.name();
    }
}

// ---- what the SEND tab shows ----

QVariantList WalletPanelState::sendOptions() const
{
    const ChainDef chain = chains()->current();
    const std::optional<TokenInfo> chosen = _gekozenToken();
    QVariantList out;
    out << QVariantMap{{QStringLiteral("label"), chain.symbol()},
                       {QStringLiteral("address"), QString()},
                       {QStringLiteral("chosen"), !chosen.has_value()}};
    for (const TokenInfo &token : _tokensNu()) {
        out << QVariantMap{{QStringLiteral("label"), token.symbol},
                           {QStringLiteral("address"), token.address},
                           {QStringLiteral("chosen"), chosen && chosen->address == token.address}};
    }
    return out;
}

QString WalletPanelState::onlyCoinText() const
{
    if (!_tokensNu().empty())
        return {};
    const ChainDef chain = chains()->current();
    const QString symbol = chain.symbol();
    switch (chain.scheme()) {
    case AddressScheme::solana:
        return tr("Only ") + symbol
            + tr(" so far — the chain lists your tokens under ASSETS, and they appear here once it has.");
    case AddressScheme::bitcoin:
        return tr("Only ") + symbol + tr(" here — this chain has no tokens.");
    default:
        return tr("Only ") + symbol + tr(" so far — follow a token to send one.");
    }
}

QString WalletPanelState::toHint() const
{
    const ChainDef chain = chains()->current();
    if (chain.scheme() == AddressScheme::quenmark)
        return ApiService::viaOnion ? tr("qmkm1… private, or qmk1… in the open") : tr("qmk1… address");
    return _adresVoorbeeld(chain);
}

bool WalletPanelState::privateRecipient() const
{
    return _to.trimmed().toLower().startsWith(QLatin1String("qmkm1"));
}

bool WalletPanelState::torNote() const
{
    return ApiService::viaOnion && !_to.trimmed().isEmpty() && !privateRecipient();
}

QString WalletPanelState::amountHint() const
{
    const std::optional<TokenInfo> token = _gekozenToken();
    return tr("amount in ") + (token ? token->symbol : chains()->current().symbol());
}

QString WalletPanelState::availableText() const
{
    const std::optional<TokenInfo> token = _gekozenToken();
    if (token)
        return formatUnits(_saldoVan(*token), token->decimals, 6) + QLatin1Char(' ') + token->symbol;
    return (_balance.isEmpty() ? QStringLiteral("—") : _balance) + QLatin1Char(' ') + chains()->current().symbol();
}

QVariantList WalletPanelState::contractChips() const
{
    QVariantList out;
    const AddressScheme scheme = chains()->current().scheme();
    for (const QString &address : _contractsOnChain())
        out << QVariantMap{{QStringLiteral("address"), address}, {QStringLiteral("label"), shortAddressOn(scheme, address)}};
    return out;
}

void WalletPanelState::chooseToken(const QString &address)
{
    std::optional<TokenInfo> token;
    for (const TokenInfo &t : _tokensNu()) {
        if (!address.isEmpty() && t.address == address)
            token = t;
    }
    setSendToken(std::move(token));
}

void WalletPanelState::setTo(const QString &v)
{
    // Typed (or pasted) now: for the chain of this moment.
    const ChainDef chain = chains()->current();
    _toKeten = chain.id();
    _toKetenNaam = chain.name();
    if (_to == v)
        return;
    _to = v;
    emit fieldsChanged();
}

void WalletPanelState::pasteRecipient()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text().trimmed() : QString();
    if (!text.isEmpty())
        setTo(text);
}

void WalletPanelState::setFollowToken(bool on)
{
    _followToken = on;
    notify();
}

QString WalletPanelState::tokenContractHint() const
{
    const ChainDef chain = chains()->current();
    if (chain.scheme() == AddressScheme::quenmark)
        return tr("contract address qmk1…");
    return tr("contract address 0x… on ") + chain.name();
}

void WalletPanelState::pickContract(const QString &address)
{
    // On the own chain in the qmk1 form its chip shows, which ADD takes without asking about 0x.
    const bool own = chains()->current().scheme() == AddressScheme::quenmark;
    setTokenAddress(own ? toDisplayAddress(address) : address);
}

// ---- moving whole balances ----

QCoro::Task<> WalletPanelState::_moveTo(FoundPayment found, QString target, QString successText, Gegaan gegaan)
{
    QPointer<WalletPanelState> self(this);
    QPointer<Wallet> wallet = _wallet;
    QPointer<StealthBook> stealth = _stealth;
    std::shared_ptr<ApiService> service = api();
    ChainFeed *chainFeed = feed();
    _busy = true;
    _status.clear();
    notify();

    bool sent = false;
    bool tooLittle = false;
    QString failure;
    try {
        const std::optional<StealthKeys> keys = wallet ? wallet->stealthKeys() : std::nullopt;
        if (!keys)
            throw VaultException(lockedText());
        // Not read for want of Tor: what it holds is not known, so nothing is signed for it.
        if (!found.balance)
            throw Error(StealthBook::torNodig());
        const WalletKey key = keys->keyFor(found.ephemeral);
        const std::int64_t chainId = beantwoordeChainId(chainFeed);
        const BigInt gasPrice = chainFeed->minGasPrice();
        // Before the gas is taken off: a price above the ceiling would leave little or nothing.
        eisGasBinnenPlafond(chainId, gasPrice, moveGas, kEigenMunt);
        const BigInt value = *found.balance - BigInt(moveGas) * gasPrice;
        if (value <= 0) {
            tooLittle = true;
        } else {
            if (!service)
                throw Error(tr("there is no connection to the chain"));
            const std::uint64_t nonce = co_await service->quenmarkNonce(found.address, Route::ordinary);
            LegacyTx tx;
            tx.chainId = chainId;
            tx.nonce = static_cast<std::int64_t>(nonce);
            tx.to = target;
            tx.value = value;
            tx.gasLimit = moveGas;
            tx.gasPrice = gasPrice;
            eisEigenKetenTx(tx);
            const QString raw = key.signTransaction(tx);
            QString hash;
            try {
                hash = co_await zendEigen(service, raw, Route::ordinary);
            } catch (const ZendOnzekerError &) {
                // What is left on the address is not known until it is read again.
                if (stealth)
                    stealth->noteerSaldo(found.address, std::nullopt);
                if (gegaan)
                    gegaan(std::nullopt);
                throw;
            }
            sent = !hash.isEmpty();
            if (sent) {
                // Everything went: the address is empty, also while it cannot be read again.
                if (stealth)
                    stealth->noteerSaldo(found.address, BigInt(0));
                if (gegaan)
                    gegaan(value);
            }
        }
    } catch (const std::exception &error) {
        failure = displayText(error);
    }
    if (!self)
        co_return;
    if (tooLittle) {
        _status = tr("this one-time address holds less than the gas to move it");
        _busy = false;
        notify();
        co_return;
    }
    if (!sent) {
        _status = failure;
        _busy = false;
        notify();
        co_return;
    }
    _status = successText;
    notify();
    co_await QCoro::sleepFor(std::chrono::milliseconds(afterSendMs));
    if (!self)
        co_return;
    if (stealth)
        co_await stealth->refreshBalances(Route::torOnly);
    if (!self)
        co_return;
    startTask(_refresh());
    _busy = false;
    notify();
}

QCoro::Task<> WalletPanelState::_sweep(FoundPayment found)
{
    const std::optional<QString> address = _wallet ? _wallet->address() : std::nullopt;
    if (!address)
        co_return;
    co_await _moveTo(std::move(found), *address, tr("moved to ") + accountName(), Gegaan());
}

QCoro::Task<> WalletPanelState::_sweepPrivately(FoundPayment found)
{
    QPointer<WalletPanelState> self(this);
    QPointer<Wallet> wallet = _wallet;
    QPointer<StealthBook> stealth = _stealth;
    const std::int64_t number = stealth ? stealth->selfWalked() : 0;
    const std::optional<StealthPayment> payment = wallet && stealth ? wallet->selfPaymentAt(number) : std::nullopt;
    if (!payment) {
        _status = tr("unlock the wallet first");
        notify();
        co_return;
    }
    // The number is taken once anything may have gone to it, whether or not its balance can be
    // read afterwards (the walk below asks through Tor alone): a second move never goes to the
    // same address, which would tie the two together.
    const StealthPayment target = *payment;
    Gegaan taken = [stealth, target, number](std::optional<BigInt> value) {
        if (stealth)
            stealth->noteerEigenBetaling(target, number, value);
    };
    co_await _moveTo(std::move(found), target.address, tr("moved on privately"), std::move(taken));
    if (!self || !stealth)
        co_return;
    // Walked again from the first: once the transfer is on chain its address counts as used, and
    // the next sweep goes to a new one.
    StealthBook::SelfPaymentAt at = [wallet](std::int64_t j) -> std::optional<StealthPayment> {
        if (!wallet)
            return std::nullopt;
        return wallet->selfPaymentAt(j);
    };
    co_await stealth->scanSelfPayments(std::move(at), Route::torOnly);
}

QCoro::Task<> WalletPanelState::_verhuisNaarVersAccount()
{
    QPointer<WalletPanelState> self(this);
    QPointer<Wallet> wallet = _wallet;
    const std::optional<Account> from = wallet ? wallet->current() : std::nullopt;
    if (!from)
        co_return;
    const std::optional<QString> answer = co_await _askText(
        tr("Move everything?"), QString(), QStringLiteral("MOVE"),
        tr("Type MOVE to confirm. Everything on this account goes to a fresh one whose key never left this device."));
    if (!self || !answer || answer->trimmed().toUpper() != QLatin1String("MOVE"))
        co_return;
    std::shared_ptr<ApiService> service = api();
    ChainFeed *chainFeed = feed();
    _busy = true;
    _status.clear();
    notify();

    std::optional<Account> fresh;
    bool sent = false;
    bool nothing = false;
    QString failure;
    try {
        if (!wallet || !wallet->isOpen())
            throw VaultException(lockedText());
        // Refused before an account is added: without the feed the transfer would be signed for
        // chain id 0, with another chain's feed for that chain, and a price above the ceiling
        // would take the balance as fee.
        const std::int64_t chainId = beantwoordeChainId(chainFeed);
        eisGasBinnenPlafond(chainId, chainFeed->minGasPrice(), moveGas, kEigenMunt);
        if (!service)
            throw Error(tr("there is no connection to the chain"));
        const Account made = co_await wallet->addAccount(QStringLiteral("veilig"));
        fresh = made;
        const BigInt balance = co_await eigenSaldo(service, from->address());
        const BigInt gasPrice = chainFeed->minGasPrice();
        eisGasBinnenPlafond(chainId, gasPrice, moveGas, kEigenMunt);
        const BigInt value = balance - BigInt(moveGas) * gasPrice;
        if (value <= 0) {
            nothing = true;
        } else {
            const std::uint64_t nonce = co_await service->quenmarkNonce(from->address(), Route::ordinary);
            if (!wallet || !wallet->isOpen())
                throw VaultException(lockedText());
            LegacyTx tx;
            tx.chainId = chainId;
            tx.nonce = static_cast<std::int64_t>(nonce);
            tx.to = fresh->address();
            tx.value = value;
            tx.gasLimit = moveGas;
            tx.gasPrice = gasPrice;
            eisEigenKetenTx(tx);
            // Signed by the account being emptied, whichever account is current by now.
            const QString raw = from->key().signTransaction(tx);
            const QString hash = co_await zendEigen(service, raw, Route::ordinary);
            sent = !hash.isEmpty();
        }
    } catch (const std::exception &error) {
        failure = displayText(error);
    }
    if (!self)
        co_return;
    _busy = false;
    if (nothing) {
        _status = tr("there is nothing on this account to move");
    } else if (!sent) {
        _status = failure;
    } else {
        if (wallet)
            wallet->select(fresh->index());
        startTask(_refresh());
        _status = tr("moved to ") + fresh->name() + tr(" — the old account is empty now");
    }
    notify();
}

} // namespace qm
