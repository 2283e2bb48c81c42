#pragma once
// The developer status for QML: the singleton `DevStatus`, whose `stand` ("DevStand.dev", ...),
// `magHetBreinZien` (the status is dev) and `naam` follow the developer name ApiService.devNaamN, which changes whenever the status
// is set or forgotten.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class DevStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString stand READ stand NOTIFY changed)
    Q_PROPERTY(bool magHetBreinZien READ magHetBreinZien NOTIFY changed)
    Q_PROPERTY(QString naam READ naam NOTIFY changed)

public:
    explicit DevStatus(QObject *parent = nullptr);
    QString stand() const;
    bool magHetBreinZien() const;
    QString naam() const;

Q_SIGNALS:
    void changed();
};

} // namespace qm
