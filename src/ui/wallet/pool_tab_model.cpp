/*
 * Derives the pool tab's texts and button states on each read from the inputs and from the pool
 * book, of which it keeps only a guarded pointer and no copy. The book's change signal is passed
 * on as the model's own, so the view reads everything again after either side changes. Without a
 * book the amounts read as zero and the lists as empty. The action methods test their conditions
 * again at the tap and then only emit a request.
 */
#include "pool_tab_model.h"

#include "crypto/units.h"
#include "wallet/pool_book.h"
#include "wallet/pool_note.h"

#include <QVariantMap>

namespace qm {

PoolTabModel::PoolTabModel(QObject *parent) : QObject(parent) {}

QObject *PoolTabModel::poolBook() const
{
    return _pool;
}

void PoolTabModel::setPoolBook(QObject *book)
{
    auto *pool = qobject_cast<PoolBook *>(book);
    if (pool == _pool)
        return;
    // The former book must stop reporting here before the new one is connected. On the first call
    // the connection is still empty and disconnecting it does nothing.
    disconnect(_poolListener);
    _pool = pool;
    if (_pool)
        _poolListener = connect(_pool, &PoolBook::changed, this, &PoolTabModel::changed);
    Q_EMIT changed();
}

QString PoolTabModel::openAmount() const
{
    if (_openBalance.isEmpty())
        return QStringLiteral("—");
    // As read, without the zeros that end its fraction; a text that does not read is not known.
    try {
        // Goes through whole units of 18 decimals and back, so "1.500" is shown as "1.5".
        return exactUnits(parseUnits(_openBalance, 18), 18);
    } catch (const TokenException &) {
        return QStringLiteral("—");
    }
}

QString PoolTabModel::hiddenAmount() const
{
    // The two sums are separate: with 5 ready and 2 waiting this shows 7, hiddenPending names the
    // 2, and spendEnabled looks at the 5 alone.
    return qmkText(_pool ? _pool->total() + _pool->pendingTotal() : 0);
}

QString PoolTabModel::hiddenPending() const
{
    const std::int64_t pending = _pool ? _pool->pendingTotal() : 0;
    if (pending == 0)
        return {};
    return qmkText(pending) + QStringLiteral(" QUEN of it waits for its block");
}

bool PoolTabModel::chainReset() const
{
    return _pool && _pool->clearedChain().has_value();
}

QString PoolTabModel::libraryNote() const
{
    if (_libraryLoaded)
        return {};
    return QStringLiteral("The pool needs its native library and it did not load — ")
        + (_libraryReason.isEmpty() ? QStringLiteral("reason unknown") : _libraryReason)
        + QStringLiteral(". Depositing and paying are unavailable until it does.");
}

QString PoolTabModel::publicNote() const
{
    if (!_libraryLoaded || !_pool)
        return {};
    const std::vector<OwnedNote> open = _pool->openbareNotes();
    if (open.empty())
        return {};
    std::int64_t sum = 0;
    for (const OwnedNote &note : open)
        sum += note.value;
    QString text = QString::number(open.size()) + QStringLiteral(" of your notes (") + qmkText(sum)
        + QStringLiteral(" QUEN) are from before the pool counted, and anyone who knows the amount can spend them. "
                         "Making them private takes them out to a fresh one-time address of yours and puts them "
                         "back in with a blinding only you hold. Two visible steps; there is no shorter way.");
    // The block is named only while the counter is not running and the node gave one; -1 means it
    // did not.
    if (!_counterRuns && _counterFrom >= 0)
        text += QStringLiteral(" Opens at block ") + QString::number(_counterFrom) + QStringLiteral(".");
    return text;
}

QString PoolTabModel::counterNote() const
{
    // Three cases: running gives no note, a negative block means the start is not known, and any
    // other value is named as the opening block.
    if (_counterRuns)
        return {};
    if (_counterFrom < 0)
        return QStringLiteral("putting QUEN in waits for a node that knows the new pool rules");
    return QStringLiteral("putting QUEN in opens at block ") + QString::number(_counterFrom)
        + QStringLiteral("; before that a deposit would make a note anyone can spend");
}

bool PoolTabModel::spendEnabled() const
{
    // Waiting deposits do not count, so a pool that holds nothing else leaves spending off.
    // Whether the library loaded is tested separately, in pay and takeOut.
    return !_busy && _pool && _pool->total() != 0;
}

QString PoolTabModel::notesError() const
{
    return _pool && _pool->error() ? *_pool->error() : QString();
}

QVariantList PoolTabModel::notes() const
{
    QVariantList out;
    if (!_pool)
        return out;
    for (const OwnedNote &note : _pool->notes()) {
        if (note.value <= 0)
            continue;
        // The waiting mark goes first, so a note that carries it is shown as waiting even if it
        // has a block number. A note with neither is just "in the pool".
        const QString block = !note.pending.isEmpty() ? QStringLiteral("waiting for its block")
            : note.block > 0                          ? QStringLiteral("block ") + QString::number(note.block)
                                                      : QStringLiteral("in the pool");
        out << QVariantMap{{QStringLiteral("amount"), qmkText(note.value) + QStringLiteral(" QUEN")},
                           {QStringLiteral("block"), block},
                           {QStringLiteral("open"), note.openbaar()}};
    }
    return out;
}

QString PoolTabModel::emptyTitle() const
{
    if (_pool && !_pool->notes().empty())
        return {};
    // A scan height of 0 counts as never scanned, and so does having no book; only a height other
    // than 0 allows the claim that nothing was found.
    return _pool && _pool->scannedTo() != 0 ? QStringLiteral("NOTHING OF YOURS IN HERE") : QStringLiteral("NOT SCANNED YET");
}

QString PoolTabModel::emptyText() const
{
    if (_pool && !_pool->notes().empty())
        return {};
    if (_pool && _pool->scannedTo() != 0)
        return QStringLiteral("Every sealed secret on the chain was tried against your key. None of them opened.");
    return QStringLiteral("Your notes carry no name, so they have to be found. Press below.");
}

QString PoolTabModel::emptyIcon() const
{
    return _pool && _pool->scannedTo() != 0 ? QStringLiteral("savings") : QStringLiteral("radar");
}

bool PoolTabModel::scanning() const
{
    return _pool && _pool->busy();
}

void PoolTabModel::find()
{
    // A running scan swallows the tap, so no second one is asked for. The library is not required
    // here, unlike for the other four actions.
    if (!scanning())
        Q_EMIT findAsked();
}

void PoolTabModel::putIn()
{
    // The conditions are tested here and not left to the button, since QML can call this method
    // whatever state the button shows.
    if (_libraryLoaded && putInEnabled())
        Q_EMIT putInAsked();
}

void PoolTabModel::pay()
{
    if (_libraryLoaded && spendEnabled())
        Q_EMIT payAsked();
}

void PoolTabModel::takeOut()
{
    if (_libraryLoaded && spendEnabled())
        Q_EMIT takeOutAsked();
}

void PoolTabModel::makePrivate()
{
    // Making notes private ends with putting them back in, so a deposit stop blocks it as well,
    // and the counter must be running.
    if (_libraryLoaded && makePrivateEnabled())
        Q_EMIT makePrivateAsked();
}

} // namespace qm
