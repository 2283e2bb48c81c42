#pragma once
// What the top bar and the status bar show, from the root notifier, the chain feed and the Tor
// presence flag. The bars are rebuilt with the shell (each notification of the root notifier and
// each change of the developer name): at each build the top bar chooses between the live chain
// facts (the root notifier is connected or the feed's last poll reached the chain) and the
// CONNECTING waveform, and keeps that choice over the feed's own ticks until the next build.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>

namespace qm {

class ChainFeed;
class OrvaneProvider;

class ShellBarsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY changed)
    // The feed; when none is given, the process-wide feed of the root notifier.
    Q_PROPERTY(QObject *feed READ feed WRITE setFeed NOTIFY changed)
    // The facts follow the feed (else the waveform and "CONNECTING").
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(QString blockText READ blockText NOTIFY changed)
    Q_PROPERTY(bool blockOk READ blockOk NOTIFY changed)
    Q_PROPERTY(QString validatorsText READ validatorsText NOTIFY changed)
    Q_PROPERTY(bool validatorsAll READ validatorsAll NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool tor READ tor NOTIFY changed)
    Q_PROPERTY(QString goalsText READ goalsText NOTIFY changed)
    Q_PROPERTY(QString uptimeText READ uptimeText NOTIFY changed)
    Q_PROPERTY(int unread READ unread NOTIFY changed)
    // "" without unread notifications, else the count (at most "99").
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(int builds READ builds NOTIFY changed)

public:
    explicit ShellBarsModel(QObject *parent = nullptr);
    ~ShellBarsModel() override;

    QObject *root() const;
    void setRoot(QObject *root);
    // The given feed, else the process-wide one.
    QObject *feed() const;
    void setFeed(QObject *feed);

    bool live() const { return _live; }
    QString blockText() const;
    bool blockOk() const;
    QString validatorsText() const;
    bool validatorsAll() const;
    bool connected() const;
    bool tor() const;
    QString goalsText() const;
    QString uptimeText() const;
    int unread() const;
    QString badgeText() const;
    int builds() const { return _builds; }

    // The bell: seen first, so the badge is gone when the sheet opens.
    Q_INVOKABLE void bellTapped();

    // "<h>h<m>m UP" for a whole number of seconds; "" when the status has no number there.
    static QString uptime(const nlohmann::ordered_json &status);

Q_SIGNALS:
    void changed();
    // The bell was tapped (after the seen mark): the view opens the sheet.
    void openSheet();

private:
    void build();
    ChainFeed *theFeed() const;

    QPointer<OrvaneProvider> _root;
    QPointer<ChainFeed> _feed;
    QMetaObject::Connection _rootConnection;
    QMetaObject::Connection _feedConnection;
    bool _live = false;
    int _builds = 0;
};

} // namespace qm
