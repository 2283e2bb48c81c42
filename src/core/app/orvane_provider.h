#pragma once
// The root notifier: the application-wide store at the root of the view tree. It holds the server
// host and the one current ApiService built for it, connects to the server at start, polls it
// every 15 s, and keeps what the shell shows of the server: whether it answers, its status, the
// number of goals done and the notification list with its unread count.
//
// Screens reach the network through api() at the moment of each call; stores that were given a
// service when they were made keep that one (shared ownership), also after setHost replaced it.
// Every failure is silent: what the user sees is the state ("OFFLINE" while not connected).

#include "services/api_service.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace qm {

class OrvaneProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString host READ host NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
    Q_PROPERTY(QVariantMap status READ statusMap NOTIFY changed)
    Q_PROPERTY(qint64 goalsDone READ goalsDone NOTIFY changed)
    Q_PROPERTY(QVariantList notifications READ notificationList NOTIFY changed)
    Q_PROPERTY(int unreadNotif READ unreadNotif NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds pollTik{15000};

    // Builds the service for the built-in server address at once, then reads the stored host
    // (without waiting) and connects, at start-up once the window is shown (base/start_hold.h).
    // `interval`: the poll tick (15 s in the field).
    explicit OrvaneProvider(std::chrono::milliseconds interval = pollTik, QObject *parent = nullptr);
    ~OrvaneProvider() override;

    // The current network service; never null.
    std::shared_ptr<ApiService> api() const { return _api; }

    const QString &host() const { return _host; }
    bool connected() const { return _connected; }
    bool connecting() const { return _connecting; }
    const Json &status() const { return _status; }
    std::int64_t goalsDone() const { return _goalsDone; }
    const std::vector<Json> &notifications() const { return _notifications; }
    // Unread notifications, 0 to 99: those whose "ts" text compares greater than the seen mark
    // (every one while there is no mark). Texts are compared, never parsed as times.
    int unreadNotif() const;
    const QString &lastSeenTs() const { return _lastSeenTs; }
    bool polling() const { return _timer != nullptr; }

    // A new service for the host, stored under "vps_host", then a new connect (not awaited).
    QCoro::Task<void> setHost(QString host);
    // Starts the Tor presence watch, asks the server status, starts the poll timer and makes the
    // first pass. Awaited by nobody in the application.
    QCoro::Task<void> connect();
    // Marks every held notification as seen.
    Q_INVOKABLE void markNotifsSeen();
    // Stops the poll and the Tor presence watch; listeners hear nothing more.
    void dispose();

    QCoro::Task<void> _loadHost();
    void _startPolling();
    // One poll pass: chain statistics, status, goals, notifications, one after another.
    QCoro::Task<void> _refreshStats();

    QVariantMap statusMap() const;
    QVariantList notificationList() const;

    // The chain-statistics answer has the shape the shell sums: an object of objects whose
    // profit, liquidation, borrower and at-risk entries are numbers where present.
    static bool statsInOrde(const Json &stats);
    // The "ts" of a notification as text ("" when it is not an object or has none).
    static QString tsTekst(const Json &notification);

Q_SIGNALS:
    void changed();
    // A connect has ended (after its status request and, when that succeeded, its first pass).
    void connectDone();

private:
    void _zetApi(const QString &host);
    void _notify();

    QString _host;
    std::shared_ptr<ApiService> _api;
    std::chrono::milliseconds _interval;
    bool _connected = false;
    bool _connecting = false;
    Json _status = Json::object();
    std::int64_t _goalsDone = 0;
    std::vector<Json> _notifications;
    QString _lastSeenTs;
    QTimer *_timer = nullptr;
    bool _disposed = false;
};

} // namespace qm
