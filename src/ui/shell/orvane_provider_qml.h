#pragma once
// The root notifier for QML: the singleton `OrvaneProvider`, made by the engine on its first read
// (the first build of the phone shell or the desktop gateway) and disposed with the engine.
// Views bind to connected, connecting, status, goalsDone, notifications and unreadNotif.

#include "app/orvane_provider.h"

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

struct OrvaneProviderQml {
    Q_GADGET
    QML_FOREIGN(qm::OrvaneProvider)
    QML_NAMED_ELEMENT(OrvaneProvider)
    QML_SINGLETON

public:
    static OrvaneProvider *create(QQmlEngine *engine, QJSEngine *scriptEngine);
};

} // namespace qm
