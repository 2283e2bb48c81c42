#pragma once
// The trader's card in the APPS register (TraderApp): once, after the card's first frame, it asks
// the trader server for the last six seals and the heartbeat, and sums them up in one-line facts:
// whether the bot runs, what is sealed and whether the chain holds, how many positions are open,
// the last closed trade and its age. The card has no timer and no refresh; its state lives as
// long as the card, which the APPS screen's rebuilds keep.

#include "services/api_service.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <optional>

namespace qm {

class TraderAppState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The root notifier, whose network service the fetch takes.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY changed)
    Q_PROPERTY(bool laden READ laden NOTIFY changed)
    // The head line's end: a progress ring while fetching, else this badge.
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QColor badgeKleur READ badgeKleur NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    // [{icoon, kleur, tekst}]
    Q_PROPERTY(QVariantList feiten READ feiten NOTIFY changed)

public:
    explicit TraderAppState(QObject *parent = nullptr);

    QObject *root() const { return _root; }
    void setRoot(QObject *root);

    std::optional<Json> _zegel;
    std::optional<Json> _hartslag;
    QString _fout;
    bool _laden = false;

    bool laden() const { return _laden; }
    QString badge() const;
    QColor badgeKleur() const;
    QColor accent() const;
    QVariantList feiten() const;

    // The documents' sums.
    bool open() const;
    bool intact() const;
    std::int64_t verzegeld() const;
    bool draait() const;
    bool beantwoord() const { return _zegel || _hartslag; }
    // The last closed trade's text ("BTCUSDT  +2.00 USD") and age; empty without one.
    QString laatsteDicht() const;
    QString laatsteLeeftijd() const;

    // The fetch, once, after the card's first frame.
    Q_INVOKABLE void start();
    QCoro::Task<> _haal();
    // One fact line.
    static QVariantMap _feit(const QString &icoon, const QColor &kleur, const QString &tekst);
    // The age of a time stamp ("just now", "59m ago", "47h ago", "2d ago"), or "" when it does not
    // read as an ISO 8601 time (one without a zone is local time).
    static QString _geleden(const Json *ts);

Q_SIGNALS:
    void changed();

private:
    const Json *laatsteEntry() const;

    QPointer<QObject> _root;
    bool _gestart = false;
};

} // namespace qm
