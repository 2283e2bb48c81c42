#pragma once
// What the chain monitor panels show, decided from the chain feed: every text, tone and icon of
// the consensus, network, blocks and accounts panels, as plain maps that the QML panels only lay
// out. A panel does not listen to the feed: its host asks for a new view whenever the feed
// notifies, and an old view stays as it was (a panel fading out keeps its last picture).
//
// Tones are the names of the chain colours of the theme (OrvaneTheme.chain): "accent", "good",
// "attention", "bad", "figures", "dim", "bright".
//
// The view maps:
//   frame:  {loading, hasDocument, ok, lastOk (a date, or null before a good poll), error}
//   hero:   {tone, icon, title, subtitle, badge ({text, tone}, or null), figures [{caption, value, tone}]}
//   consensus: {frame, hero, validators [row], note, noteTone}
//   health:    {frame, hero, findings [card], allClear (empty with findings), checks [{label, value}]}
//   blocks:    {frame, hero, rows [row], empty ("no blocks yet", or empty with rows)}
//   accounts:  {frame, hero, rows [row], empty ("no accounts yet", or empty with rows)}

#include "services/api_service.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

class ChainFeed;

// The feed's state for the frame: loading, offline, stale or fresh.
QVariantMap chainFrameView(const ChainFeed &feed);

// Agreement: the feed is healthy, there is more than one node, and every node reports the same
// "hash" (an entry that is not an object, or has no hash, counts as one without a hash).
bool chainAgreement(bool healthy, const Json &nodes);

// {name (upper case), online, validator (shortened, or "—"), end ("#<height>" or "offline"),
// endTone}. Online only when "online" is the boolean true.
QVariantMap chainValidatorRow(const QString &name, const Json &node);
// {level, badge ("SERIOUS" or "ATTENTION"), tone, what, why}.
QVariantMap chainFindingCard(const Json &finding);
// {number, hash, tx, txTone, gas, gasTone}.
QVariantMap chainBlockRow(const Json &block);
// {icon, iconTone, address, code (empty without code), balance (4 decimals)}.
QVariantMap chainAccountRow(const Json &account);
// Accounts that are objects with a "codeSize" present that is not the number 0.
int chainContractCount(const Json &accounts);
// The closing line of the consensus panel.
QString chainToleranceLine(std::int64_t nodesTotal);

QVariantMap consensusPanelView(const ChainFeed &feed);
QVariantMap healthPanelView(const ChainFeed &feed);
QVariantMap blocksPanelView(const ChainFeed &feed, int rowLimit);
QVariantMap accountsPanelView(const ChainFeed &feed, int rowLimit);

// The panel views for QML hosts (the desktop shell and others): ChainPanels.consensus(feed), ...
// A feed that is not a ChainFeed gives the loading view.
class ChainPanels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ChainPanels(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QVariantMap consensus(QObject *feed) const;
    Q_INVOKABLE QVariantMap health(QObject *feed) const;
    Q_INVOKABLE QVariantMap blocks(QObject *feed, int rowLimit) const;
    Q_INVOKABLE QVariantMap accounts(QObject *feed, int rowLimit) const;
};

} // namespace qm
