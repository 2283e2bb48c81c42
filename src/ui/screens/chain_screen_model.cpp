/*
 * Turns the selected chip and the feed's state into the one map the view binds to. A feed is given
 * directly or found through the root; both ways end in attach, which keeps a single change
 * connection. Feed changes and chip changes then meet in rebuild, which makes the panel, compares
 * its key with the last one and tells the view whether to fade.
 */
#include "chain_screen_model.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "chain_panels.h"

namespace qm {

ChainScreenModel::ChainScreenModel(QObject *parent) : QObject(parent)
{
    // Gives the view a body before a feed is there; the last key is still empty, so "0-0-false"
    // already counts as a fade.
    rebuild();
}

ChainScreenModel::~ChainScreenModel() = default;

QObject *ChainScreenModel::feed() const
{
    return _feed.data();
}

void ChainScreenModel::setFeed(QObject *feed)
{
    attach(qobject_cast<ChainFeed *>(feed));
}

void ChainScreenModel::setRoot(QObject *root)
{
    if (_root == root)
        return;
    _root = root;
    // The process-wide feed is made (and started) on first use, with the root's service.
    if (!_feed) {
        // A feed set earlier wins over the root's, and a later root does not replace the one
        // attached here.
        if (auto *provider = qobject_cast<OrvaneProvider *>(root))
            attach(&chainFeed(*provider));
    }
    emit feedChanged();
}

void ChainScreenModel::attach(ChainFeed *feed)
{
    if (_feed == feed)
        return;
    // Without this the old feed would go on triggering rebuilds.
    disconnect(_feedConnection);
    _feed = feed;
    if (feed)
        _feedConnection = connect(feed, &ChainFeed::changed, this, &ChainScreenModel::rebuild);
    emit feedChanged();
    rebuild();
}

QStringList ChainScreenModel::chips() const
{
    return {QStringLiteral("CONSENSUS"), QStringLiteral("NETWORK"), QStringLiteral("BLOCKS"), QStringLiteral("ACCOUNTS")};
}

void ChainScreenModel::select(int index)
{
    if (index < 0 || index > 3)
        return;
    // Comes before the comparison, so a tap on the chip already selected still clicks.
    emit selectionClick();
    if (index == _selected)
        return;
    _selected = index;
    emit selectedChanged();
    rebuild();
}

QString ChainScreenModel::bodyKey(int selected, qint64 height, bool online)
{
    return QString::number(selected) + QLatin1Char('-') + QString::number(height) + QLatin1Char('-')
        + (online ? QStringLiteral("true") : QStringLiteral("false"));
}

void ChainScreenModel::rebuild()
{
    ChainPanels panels;
    QObject *feed = _feed.data();
    QVariantMap view;
    switch (_selected) {
    case 0:
        view = panels.consensus(feed);
        break;
    case 1:
        view = panels.health(feed);
        break;
    case 2:
        view = panels.blocks(feed, blockRows);
        break;
    default:
        view = panels.accounts(feed, accountRows);
        break;
    }
    const QString key = bodyKey(_selected, _feed ? _feed->height() : 0, _feed && _feed->ok());
    const bool fade = key != _key;
    _key = key;
    _body = {{QStringLiteral("panel"), _selected}, {QStringLiteral("key"), key}, {QStringLiteral("view"), view}};
    if (fade)
        ++_fades;
    emit bodyChanged(fade);
}

} // namespace qm
