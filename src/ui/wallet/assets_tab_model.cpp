/*
 * Prepares the texts and rows for the tokens and NFTs of the assets tab. The token book and the
 * NFT book each feed their own half, and a change in either is passed on as this model's changed
 * signal. The token half stays empty unless the chain follows tokens, the NFT half unless it is
 * the own chain. Opening a token and scanning for NFTs are reported as signals, while removing a
 * token is carried out here as a coroutine that leaves its refusal text behind.
 */
#include "assets_tab_model.h"

#include "base/async.h"
#include "base/toon_naam.h"
#include "chain/nfts.h"
#include "wallet/token.h"

#include <QVariantMap>

namespace qm {

AssetsTabModel::AssetsTabModel(QObject *parent) : QObject(parent) {}

QObject *AssetsTabModel::tokenBook() const
{
    return _tokens;
}

void AssetsTabModel::setTokenBook(QObject *book)
{
    // Null or an object of another type clears the book, after which the token rows and notes are
    // empty.
    auto *tokens = qobject_cast<TokenBook *>(book);
    if (tokens == _tokens)
        return;
    disconnect(_tokensListener);
    _tokens = tokens;
    if (_tokens)
        _tokensListener = connect(_tokens, &TokenBook::changed, this, &AssetsTabModel::changed);
    Q_EMIT changed();
}

QObject *AssetsTabModel::nftBook() const
{
    return _nfts;
}

void AssetsTabModel::setNftBook(QObject *book)
{
    auto *nfts = qobject_cast<NftBook *>(book);
    if (nfts == _nfts)
        return;
    // The old link goes before the new one is made, so a replaced book no longer refreshes this
    // tab.
    disconnect(_nftsListener);
    _nfts = nfts;
    if (_nfts)
        _nftsListener = connect(_nfts, &NftBook::changed, this, &AssetsTabModel::changed);
    Q_EMIT changed();
}

QVariantList AssetsTabModel::tokenRows() const
{
    QVariantList out;
    if (!_followsTokens || !_tokens)
        return out;
    for (const TokenInfo &token : _tokens->tokens()) {
        // A balance the book does not hold (not read yet, or its read failed) is shown as missing:
        // a zero there would be a claim the chain never made.
        const QString amount = _tokens->formatted(token);
        // The address is the row's key: openToken and removeToken take it back to say which token
        // is meant.
        out << QVariantMap{{QStringLiteral("address"), token.address},
                           {QStringLiteral("symbol"), token.symbol},
                           {QStringLiteral("name"), token.name},
                           {QStringLiteral("amount"), amount.isEmpty() ? kDash : amount}};
    }
    return out;
}

QString AssetsTabModel::tokenError() const
{
    // The rows stay in place next to this note, as tokenRows does not look at the error.
    if (!_followsTokens || !_tokens || !_tokens->fout())
        return {};
    return QStringLiteral("A token balance could not be read: ") + *_tokens->fout()
        + QStringLiteral(". Showing nothing rather than a zero that is not true.");
}

QString AssetsTabModel::readingNote() const
{
    // A count of zero or less means that nothing is left to read, which hides the note.
    if (!_followsTokens || !_tokens || _tokens->teLezen() <= 0)
        return {};
    return QStringLiteral("Reading ") + QString::number(_tokens->teLezen())
        + QStringLiteral(" more coin(s) from the chain — each one is asked for its own symbol and precision, so "
                         "what appears here comes from the contract itself.");
}

bool AssetsTabModel::tapHint() const
{
    // Needs at least one row to tap and waits until reading is done, so the hint and the reading
    // note do not show together.
    return _followsTokens && _tokens && _tokens->teLezen() <= 0 && !_tokens->tokens().empty();
}

QString AssetsTabModel::noMarketText() const
{
    return QStringLiteral("There is nothing to buy on ") + _chainName
        + QStringLiteral(", and that is not a missing screen but a missing market: an exchange is two people "
                         "trading, and here there is no pool of coins for anyone to trade against. Switch chains "
                         "at the top and you get the twenty-five biggest coins on that chain, each of them buyable "
                         "with the coin of that chain. What lives here is the coin of this chain, whatever "
                         "contracts run on it, and the pool.");
}

QString AssetsTabModel::oneLineText() const
{
    return QStringLiteral("A token is a contract that keeps its own ledger, and that is an idea ") + _chainName
        + QStringLiteral(" does not have in this form. On Bitcoin there is only bitcoin. On Solana tokens do exist, "
                         "but they live in accounts of their own rather than inside the coin, and reading those is "
                         "a different job that is not built here yet. So this one line is not \"you hold nothing "
                         "else\" -- it is \"here there is nothing else of this kind\".");
}

QString AssetsTabModel::nftError() const
{
    if (!_ownChain || !_nfts || !_nfts->error())
        return {};
    return QStringLiteral("Could not read the transfers: ") + *_nfts->error();
}

QVariantList AssetsTabModel::nfts() const
{
    QVariantList out;
    if (!_ownChain || !_nfts)
        return out;
    for (const NftItem &item : _nfts->items()) {
        // The name its contract gives itself, as any name somebody else chose is shown.
        const QString named = toonNaam(item.name);
        // A nameless contract 0x1234567890abcdef gets the title 0x12345678… (10 characters), while
        // the contract field below shows 0x1234567890… (12 characters).
        const QString title = named.isEmpty() ? item.contract.left(10) + QStringLiteral("…") : named;
        // The id is passed as text because a number in QML is a double, which loses digits above
        // 2^53.
        out << QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("contract"), item.contract.left(12) + QStringLiteral("…")},
                           {QStringLiteral("number"), QStringLiteral("#") + QString::fromStdString(item.id.str())}};
    }
    return out;
}

QString AssetsTabModel::nftEmptyTitle() const
{
    // The same condition as in nftEmptyText, so title and text appear and vanish together. A
    // missing book counts as nothing seen and gives NOT LOOKED YET.
    if (!_ownChain || (_nfts && !_nfts->items().empty()))
        return {};
    const std::int64_t seen = _nfts ? _nfts->transfersSeen() : 0;
    return seen > 0 ? QStringLiteral("NONE ON THIS ACCOUNT") : QStringLiteral("NOT LOOKED YET");
}

QString AssetsTabModel::nftEmptyText() const
{
    if (!_ownChain || (_nfts && !_nfts->items().empty()))
        return {};
    const std::int64_t seen = _nfts ? _nfts->transfersSeen() : 0;
    // Transfers seen but no items means that the search ran and found nothing held now. With 0
    // seen the text asks for a scan instead.
    if (seen > 0)
        return QString::number(seen)
            + QStringLiteral(" transfer(s) checked, and the last one of each points somewhere else.");
    return QStringLiteral("Nothing carries your name on it — what you own has to be read from the trail of "
                          "transfers. Press below.");
}

bool AssetsTabModel::nftBusy() const
{
    return _nfts && _nfts->busy();
}

void AssetsTabModel::openToken(const QString &address)
{
    Q_EMIT tokenAsked(address);
}

void AssetsTabModel::removeToken(const QString &address)
{
    if (!_tokens)
        return;
    // An address that is not in the book does nothing, so a tap on a row that has just gone is
    // harmless.
    for (const TokenInfo &token : _tokens->tokens()) {
        if (token.address == address) {
            // The token is passed by value, so the coroutine keeps its own copy when the book's
            // list changes. Returning at once also ends the walk over that list, which the removal
            // may alter.
            startDetached(_removeToken(token));
            return;
        }
    }
}

QCoro::Task<> AssetsTabModel::_removeToken(TokenInfo token)
{
    // The tab can be destroyed while the removal is awaited. This guarded pointer turns null then,
    // and the check after the wait keeps the code from touching members that are gone.
    QPointer<AssetsTabModel> self(this);
    // Taken before the wait, so the removal stays with the book it began on even if setTokenBook
    // switches to another.
    QPointer<TokenBook> tokens = _tokens;
    QString refusal;
    try {
        co_await tokens->remove(std::move(token));
    } catch (const std::exception &error) {
        // A failure becomes text here, because the coroutine runs detached and no caller waits to
        // catch it.
        refusal = displayText(error);
    }
    if (!self)
        co_return;
    // Success stores an empty text, which clears the refusal of an earlier attempt.
    _tokenRefusal = refusal;
    Q_EMIT changed();
}

void AssetsTabModel::scanNfts()
{
    // One scan at a time: a press while the book is busy is dropped.
    if (nftBusy())
        return;
    Q_EMIT nftScanAsked();
}

} // namespace qm
