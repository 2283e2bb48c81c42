/*
 * Builds the list of chains, grouped into families that fold open and shut, and passes on the
 * user's choice, removal or wish to add a chain. The rows come from the chain book, filtered by
 * the Tor setting, and families() works them out anew on each read. Kept here are the set of
 * unfolded families and the last refusal to remove a chain; the set is filled on first use, so
 * code that touches it must call open() before.
 */
#include "chains_sheet_state.h"

#include "base/async.h"

namespace qm {

namespace {

struct ChainsSheetFamilie {
    const char *key;
    const char *title;
    const char *description;
    QRgb accent;
};

// The keys must match what _familieVan() returns, since a chain whose family is absent here would
// appear in no group. The order of the entries is the order of the groups.
const ChainsSheetFamilie kChainsSheetFamilies[] = {
    {"eigen", "YOUR OWN CHAIN", "", 0xFF9D5BFF},
    {"evm", "ETHEREUM AND ITS FAMILY",
     "One machine, one key, one address: what works on one of these works on all of them.", 0xFF22E0FF},
    {"utxo", "THE BITCOIN FAMILY",
     "Same curve as the rest, but money here is loose pieces instead of a balance — and each one writes its "
     "address differently.",
     0xFFFFB524},
    {"ed25519", "THE ED25519 FAMILY",
     "A different curve altogether. Same recovery phrase, its own branch of the tree, its own kind of key.",
     0xFFFF5CB4},
};

} // namespace

ChainsSheetState::ChainsSheetState(QObject *parent) : QObject(parent) {}

QObject *ChainsSheetState::chainBook() const
{
    return _book.data();
}

// An object of another type casts to null and is treated like no book at all. The unfolded set is
// kept when the book changes.
void ChainsSheetState::setChainBook(QObject *book)
{
    auto *chains = qobject_cast<ChainBook *>(book);
    if (chains == _book)
        return;
    _book = chains;
    Q_EMIT changed();
}

void ChainsSheetState::setViaOnion(bool on)
{
    if (on == _viaOnion)
        return;
    _viaOnion = on;
    Q_EMIT changed();
}

// isQuenmark() goes before the scheme, so such a chain lands in its own family whatever scheme it
// reports. The return after the switch covers a value outside the listed schemes.
QString ChainsSheetState::_familieVan(const ChainDef &chain)
{
    if (chain.isQuenmark())
        return QStringLiteral("eigen");
    switch (chain.scheme()) {
    case AddressScheme::quenmark:
        return QStringLiteral("eigen");
    case AddressScheme::ethereum:
        return QStringLiteral("evm");
    case AddressScheme::bitcoin:
        return QStringLiteral("utxo");
    case AddressScheme::solana:
        return QStringLiteral("ed25519");
    }
    return QStringLiteral("evm");
}

// A bitcoin chain with the prefix bc reads "bc1 addresses". The chain number is shown only for
// what is left after the bitcoin and solana tests, where eigen() tells chains the user added from
// the others.
QString ChainsSheetState::_onder(const ChainDef &chain)
{
    if (chain.isQuenmark())
        return QStringLiteral("its own address scheme · the pot lives here");
    if (chain.scheme() == AddressScheme::bitcoin) {
        if (chain.backend() == QLatin1String("blockcypher"))
            return QStringLiteral("no segwit here · the old way of signing");
        return QStringLiteral("loose pieces of money · ") + chain.hrp().value_or(QString()) + QStringLiteral("1 addresses");
    }
    if (chain.scheme() == AddressScheme::solana)
        return QStringLiteral("another curve · its own address from the same phrase");
    if (chain.eigen())
        return QStringLiteral("added by you · chain ") + QString::number(chain.chainId());
    return QStringLiteral("chain ") + QString::number(chain.chainId());
}

std::vector<ChainDef> ChainsSheetState::shown() const
{
    if (!_book)
        return {};
    return _book->zichtbaar(_viaOnion);
}

// Filled at the first call, not in the constructor, because the book is set later: the family of
// the current chain starts unfolded. Without a book the set starts empty and is not filled
// afterwards, so the book has to be there before the first read.
QSet<QString> ChainsSheetState::open() const
{
    if (!_open) {
        _open.emplace();
        if (_book)
            _open->insert(_familieVan(_book->current()));
    }
    return *_open;
}

// Compares the whole book with the filtered list: 12 chains of which 9 are shown gives 3, and the
// notice appears only above 0.
int ChainsSheetState::leftOut() const
{
    if (!_book)
        return 0;
    return int(_book->all().size()) - int(shown().size());
}

QString ChainsSheetState::leftOutText() const
{
    const int n = leftOut();
    if (n <= 0)
        return {};
    return QString::number(n)
        + QStringLiteral(" chain(s) are not in this list while Tor is on: their service cannot be reached through the "
                         "tunnel, and using them would send traffic around it while the bar says TOR. They come back "
                         "when Orbot goes off.");
}

QVariantList ChainsSheetState::families() const
{
    QVariantList out;
    if (!_book)
        return out;
    const std::vector<ChainDef> chains = shown();
    const QString currentId = _book->current().id();
    const QSet<QString> unfolded = open();
    for (const ChainsSheetFamilie &family : kChainsSheetFamilies) {
        const QString key = QString::fromLatin1(family.key);
        QVariantList rows;
        bool holdsCurrent = false;
        for (const ChainDef &chain : chains) {
            if (_familieVan(chain) != key)
                continue;
            const bool current = chain.id() == currentId;
            holdsCurrent = holdsCurrent || current;
            rows << QVariantMap{{QStringLiteral("id"), chain.id()},
                                {QStringLiteral("name"), chain.name()},
                                {QStringLiteral("symbol"), chain.symbol()},
                                {QStringLiteral("onder"), _onder(chain)},
                                {QStringLiteral("current"), current},
                                {QStringLiteral("own"), chain.isQuenmark()},
                                {QStringLiteral("user"), chain.eigen()},
                                {QStringLiteral("accent"),
                                 QColor::fromRgba(chain.isQuenmark() ? 0xFF9D5BFF : 0xFF22E0FF)}};
        }
        if (rows.isEmpty())
            continue;
        // A folded family that holds the current chain gets a dot, so the selection can still be
        // found; an open one marks it in its row.
        const bool isOpen = unfolded.contains(key);
        out << QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("title"), QString::fromUtf8(family.title)},
                           {QStringLiteral("description"), QString::fromUtf8(family.description)},
                           {QStringLiteral("accent"), QColor::fromRgba(family.accent)},
                           {QStringLiteral("count"), int(rows.size())},
                           {QStringLiteral("open"), isOpen},
                           {QStringLiteral("dot"), !isOpen && holdsCurrent},
                           {QStringLiteral("chains"), rows}};
    }
    return out;
}

void ChainsSheetState::toggle(const QString &key)
{
    // Called for its effect: it makes sure _open holds a set, which the lines below dereference.
    open();
    if (_open->contains(key))
        _open->remove(key);
    else
        _open->insert(key);
    Q_EMIT changed();
}

void ChainsSheetState::choose(const QString &id)
{
    Q_EMIT chosen(id);
    Q_EMIT closeAsked();
}

void ChainsSheetState::remove(const QString &id)
{
    startDetached(_verwijder(id));
}

// The id is taken by value so that the coroutine's frame owns it; a reference could dangle once
// remove() has returned. Success leaves the refusal empty and so wipes an earlier message.
QCoro::Task<> ChainsSheetState::_verwijder(QString id)
{
    QPointer<ChainsSheetState> self(this);
    QPointer<ChainBook> book = _book;
    if (!book)
        co_return;
    QString refusal;
    try {
        co_await book->verwijder(id);
    } catch (const std::exception &error) {
        refusal = displayText(error);
    }
    if (!self)
        co_return;
    _refusal = refusal;
    Q_EMIT changed();
}

void ChainsSheetState::add()
{
    // Asked before the sheet closes: closing releases this state and the handlers that listen to
    // it, and a request made after that would reach nobody.
    Q_EMIT addAsked();
    Q_EMIT closeAsked();
}

} // namespace qm
