#pragma once
// The DEV tab's state: the server's lists of developers, devices and install links, and the
// requests that change them. Every request carries a claim signed on the spot for its purpose.
// The prompt, the status line and the install link are the panel's; tests give their own.
//
// The lists live as long as this object: the tab makes it when shown and drops it when left.

#include "services/api_service.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class ApiService;
class OrvaneProvider;
class Wallet;
class WalletPanelState;

class DevTabState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The panel: its wallet, service, prompt, status line and install-link step.
    Q_PROPERTY(QObject *panel READ panel WRITE setPanel NOTIFY changed)

    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    // "working…" shows while the first load runs.
    Q_PROPERTY(bool working READ working NOTIFY changed)
    // [{address, short, name, revoked, revokedText}]
    Q_PROPERTY(QVariantList developers READ developerRows NOTIFY changed)
    // [{id, short, seen, blocked}]
    Q_PROPERTY(QVariantList devices READ deviceRows NOTIFY changed)
    // The last 8 links, the newest first: [{label, state}] with state "used", "expired" or "open".
    Q_PROPERTY(QVariantList links READ linkRows NOTIFY changed)
    Q_PROPERTY(bool hasLinks READ hasLinks NOTIFY changed)

public:
    using Prompt = std::function<QCoro::Task<std::optional<QString>>(QString title, QString initial)>;
    using Status = std::function<void(const QString &)>;

    explicit DevTabState(QObject *parent = nullptr);

    QObject *panel() const;
    void setPanel(QObject *panel);
    // For tests and hosts without a panel.
    void use(Wallet *wallet, std::shared_ptr<ApiService> api, Prompt prompt, Status status,
             std::function<void()> makeLink = {});

    bool busy() const { return _busy; }
    bool loaded() const { return _loaded; }
    bool working() const { return _busy && !_loaded; }
    const std::vector<Json> &developers() const { return _developers; }
    const Json &devicesJson() const { return _devices; }
    const std::vector<Json> &links() const { return _links; }
    QVariantList developerRows() const;
    QVariantList deviceRows() const;
    QVariantList linkRows() const;
    bool hasLinks() const { return !_links.empty(); }

    // A text longer than 20 characters: its first 10, "…" and its last 6.
    static QString _kort(const QString &text);
    // Why a new developer name is refused before anything is signed; none when it may be used.
    static std::optional<QString> nameRefusal(const QString &name);

    // The first load, after the tab's first drawing.
    Q_INVOKABLE void start();
    Q_INVOKABLE void load();
    Q_INVOKABLE void clearLinks();
    Q_INVOKABLE void revoke(int index);
    Q_INVOKABLE void rename(int index);
    Q_INVOKABLE void toggleBlock(int index);
    Q_INVOKABLE void makeLink();

    QCoro::Task<> _laad();
    QCoro::Task<> _ruimOp();
    QCoro::Task<> _trekIn(Json entry);
    QCoro::Task<> _hernoem(Json entry);
    QCoro::Task<> _blokkeer(QString id, bool blocked);

Q_SIGNALS:
    void changed();

private:
    struct Claim {
        QString address;
        std::int64_t ts = 0;
        QString signature;
    };
    // A fresh claim for `purpose`; fails while the wallet cannot sign.
    Claim _claim(const QString &purpose) const;
    std::shared_ptr<ApiService> service() const;
    QString ownAddress() const;
    void report(const QString &text);

    QPointer<WalletPanelState> _panel;
    QPointer<Wallet> _wallet;
    std::shared_ptr<ApiService> _api;
    Prompt _prompt;
    Status _status;
    std::function<void()> _makeLink;

    std::vector<Json> _developers;
    Json _devices = Json::object();
    std::vector<Json> _links;
    bool _busy = false;
    bool _loaded = false;
};

} // namespace qm
