/*
 * Derives the texts, flags and rows of the receive view from a few inputs and a stealth book that
 * it only observes. Nothing derived is cached: getters compute from the current inputs, and one
 * shared changed signal, also fired when the book changes, tells bindings to read them again.
 * Copying, scanning and moving leave as signals for the owner to carry out.
 */
#include "receive_tab_model.h"

#include "crypto/qm_address.h"
#include "crypto/units.h"
#include "wallet/stealth_book.h"
#include "wallet_ui.h"

namespace qm {

ReceiveTabModel::ReceiveTabModel(QObject *parent) : QObject(parent) {}

QObject *ReceiveTabModel::stealthBook() const
{
    return _stealth;
}

void ReceiveTabModel::setStealthBook(QObject *book)
{
    // The cast gives null for an object of another type, which then counts as having no book.
    auto *stealth = qobject_cast<StealthBook *>(book);
    if (stealth == _stealth)
        return;
    // The old connection goes first, or the former book would keep triggering this model after the
    // swap.
    disconnect(_stealthListener);
    _stealth = stealth;
    if (_stealth)
        _stealthListener = connect(_stealth, &StealthBook::changed, this, &ReceiveTabModel::changed);
    Q_EMIT changed();
}

QString ReceiveTabModel::openHeading() const
{
    return privateFirst() ? QStringLiteral("YOUR OPEN ADDRESS") : QStringLiteral("YOUR ") + _chainName + QStringLiteral(" ADDRESS");
}

QString ReceiveTabModel::addressChunks() const
{
    return walletChunks(_address);
}

QString ReceiveTabModel::metaChunks() const
{
    return walletChunks(_metaAddress);
}

QString ReceiveTabModel::scannedText() const
{
    const std::int64_t height = _stealth ? _stealth->scannedTo() : 0;
    if (height != 0)
        return QStringLiteral("Scanned to block ") + QString::number(height) + QStringLiteral(" · ")
            + QString::number(_stealth->logsRead()) + QStringLiteral(" announcement(s) checked");
    return QStringLiteral("Not scanned yet. A payment meant for you looks like any other address until your keys "
                          "are tried against it.");
}

QString ReceiveTabModel::stealthError() const
{
    // No book and a book without an error both read as an empty string.
    return _stealth && _stealth->error() ? *_stealth->error() : QString();
}

QVariantMap ReceiveTabModel::rowOf(const FoundPayment &payment)
{
    // A balance not read (for want of Tor) is unknown: never shown as 0, and nothing to move yet.
    const QString detail = payment.selfIndex ? QStringLiteral("moved here by you — nothing on the chain says so")
                                             : QStringLiteral("block ") + QString::number(payment.block);
    return QVariantMap{
        {QStringLiteral("address"), payment.address},
        {QStringLiteral("short"), shortAddress(payment.address)},
        {QStringLiteral("balance"),
         (payment.balance ? formatUnits(*payment.balance, 18, 4) : QStringLiteral("—")) + QStringLiteral(" QUEN")},
        {QStringLiteral("empty"), !payment.balance || payment.isEmpty()},
        {QStringLiteral("canMove"), payment.balance && *payment.balance > 0},
        {QStringLiteral("detail"), payment.balance ? detail : detail + QStringLiteral(" · balance not read yet")},
    };
}

QVariantList ReceiveTabModel::found() const
{
    QVariantList out;
    if (!foundShown() || !_stealth)
        return out;
    for (const FoundPayment &payment : _stealth->found())
        out << rowOf(payment);
    return out;
}

QString ReceiveTabModel::emptyTitle() const
{
    // The title shows without a book or with one that found nothing, so it never stands beside
    // rows from found.
    if (!foundShown() || (_stealth && !_stealth->found().empty()))
        return {};
    const std::int64_t height = _stealth ? _stealth->scannedTo() : 0;
    return height < 1 ? QStringLiteral("NOT SCANNED YET") : QStringLiteral("NOTHING FOR YOU YET");
}

QString ReceiveTabModel::emptyText() const
{
    if (!foundShown() || (_stealth && !_stealth->found().empty()))
        return {};
    const std::int64_t height = _stealth ? _stealth->scannedTo() : 0;
    if (height < 1)
        return QStringLiteral("Press scan. It walks your own one-time addresses as well, so anything you took out of "
                              "the pot turns up here.");
    return QStringLiteral("Every announcement on the chain was tried against your keys, and your own one-time "
                          "addresses were walked. Nothing came back.");
}

bool ReceiveTabModel::scanning() const
{
    return _stealth && _stealth->busy();
}

void ReceiveTabModel::scan()
{
    // A press during a running scan is dropped here, so the owner gets scanAsked only while the
    // book is idle.
    if (scanning())
        return;
    Q_EMIT scanAsked();
}

} // namespace qm
