#pragma once
// The WORLD section: the world page for everyone and, while the developer status is dev, the tab
// bar with BRAIN, CHAIN and LIMITS. A tab's view is built the first time it is selected and then
// kept alive. The section owns the process-wide flag `wereldToontBrein` (true exactly while it
// shows BRAIN), which the bottom bar's middle button watches; it clears the flag when it goes,
// unless a newer section has set it since.

#include "services/api_service.h"

#include <QObject>
#include <QColor>
#include <QStringList>
#include <QtQml/qqml.h>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <set>

class QJSEngine;
class QQmlEngine;

namespace qm {

// The process-wide flag, false at start.
BoolMelder &wereldToontBrein();

class WorldSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList labels READ labels CONSTANT)
    Q_PROPERTY(QStringList icons READ icons CONSTANT)
    Q_PROPERTY(int index READ index NOTIFY changed)
    // The indices built so far, as a list of booleans per tab.
    Q_PROPERTY(QVariantList shown READ shown NOTIFY changed)
    // The tab bar is shown (developer status dev).
    Q_PROPERTY(bool tabs READ tabs NOTIFY changed)

public:
    static constexpr QRgb accent = 0xFF9D5BFF;

    explicit WorldSectionModel(QObject *parent = nullptr);
    ~WorldSectionModel() override;

    static QStringList labels();
    static QStringList icons();
    int index() const { return _index; }
    QVariantList shown() const;
    bool tabs() const;

    // Selects tab i: builds it when new, keeps it, sets the flag for BRAIN.
    Q_INVOKABLE void choose(int i);

Q_SIGNALS:
    void changed();

private:
    void onDevName();

    int _index = 0;
    std::set<int> _shown{0};
};

// The flag for QML: the singleton `WereldToontBrein` with `value`.
struct WereldToontBreinQml {
    Q_GADGET
    QML_FOREIGN(qm::BoolMelder)
    QML_NAMED_ELEMENT(WereldToontBrein)
    QML_SINGLETON

public:
    static BoolMelder *create(QQmlEngine *engine, QJSEngine *scriptEngine);
};

} // namespace qm
