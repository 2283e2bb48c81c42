#pragma once
// The chain formatters and the frame's decisions for QML, as the singleton `ChainFormat`:
// ChainFormat.chainShort(hash, 8, 4), ChainFormat.chainAge(ts), ChainFormat.frameMode(...), ...

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <nlohmann/json.hpp>

namespace qm {

class ChainFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum FrameMode { Loading, Offline, Content };
    Q_ENUM(FrameMode)

    explicit ChainFormat(QObject *parent = nullptr);

    Q_INVOKABLE QString chainShort(const QString &text, int head = 10, int tail = 6) const;
    Q_INVOKABLE QString chainAge(qint64 unixSeconds) const;
    Q_INVOKABLE qint64 chainHex(const QVariant &value) const;
    Q_INVOKABLE QString chainCount(qint64 n) const;
    Q_INVOKABLE double chainQmk(const QVariant &value) const;

    Q_INVOKABLE FrameMode frameMode(bool loading, bool hasDocument) const;
    // lastOk: a date (QDateTime, a JS Date); anything else counts as no good poll yet.
    Q_INVOKABLE QString staleLine(bool ok, const QVariant &lastOk) const;

    // A QML value as JSON: texts, numbers, booleans, lists and maps; anything else is null.
    static nlohmann::json toJson(const QVariant &value);
};

} // namespace qm
