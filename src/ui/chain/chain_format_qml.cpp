/*
 * Gives QML the chain formatters and the frame decisions as methods of one object that keeps no
 * state of its own. Loosely typed arguments are first turned into JSON by toJson, and the
 * functions in namespace qm then do the work. Those calls are written with qm:: because the method
 * of the same name would otherwise be found first.
 */
#include "chain_format_qml.h"

#include "chain/chain_format.h"
#include "chain_frame_logic.h"

#include <QDateTime>
#include <QJSValue>

namespace qm {

ChainFormat::ChainFormat(QObject *parent) : QObject(parent) {}

QString ChainFormat::chainShort(const QString &text, int head, int tail) const
{
    return qm::chainShort(text, head, tail);
}

QString ChainFormat::chainAge(qint64 unixSeconds) const
{
    return qm::chainAge(unixSeconds);
}

qint64 ChainFormat::chainHex(const QVariant &value) const
{
    return qm::chainHex(toJson(value));
}

QString ChainFormat::chainCount(qint64 n) const
{
    return qm::chainCount(n);
}

double ChainFormat::chainQmk(const QVariant &value) const
{
    return qm::chainQmk(toJson(value));
}

ChainFormat::FrameMode ChainFormat::frameMode(bool loading, bool hasDocument) const
{
    // Maps the plain enum to the class's own one, which Q_ENUM makes known to QML.
    switch (chainFrameMode(loading, hasDocument)) {
    case ChainFrameMode::Loading:
        return Loading;
    case ChainFrameMode::Offline:
        return Offline;
    case ChainFrameMode::Content:
        break;
    }
    return Content;
}

QString ChainFormat::staleLine(bool ok, const QVariant &lastOk) const
{
    QVariant value = lastOk;
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    // The type must match exactly: a text that looks like a date is not parsed and yields no line.
    if (value.metaType() != QMetaType::fromType<QDateTime>())
        return chainStaleLine(ok, QDateTime());
    return chainStaleLine(ok, value.toDateTime());
}

nlohmann::json ChainFormat::toJson(const QVariant &input)
{
    // JavaScript values may arrive wrapped in a QJSValue and are unwrapped first. The recursion
    // does the same for nested elements.
    QVariant value = input;
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray:
        return value.toByteArray().toStdString();
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return value.toLongLong();
    // Kept apart from the signed types, so that values above 2^63 - 1 do not turn negative.
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QVariantList: {
        nlohmann::json list = nlohmann::json::array();
        for (const QVariant &element : value.toList())
            list.push_back(toJson(element));
        return list;
    }
    case QMetaType::QVariantMap: {
        nlohmann::json object = nlohmann::json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object[it.key().toStdString()] = toJson(it.value());
        return object;
    }
    default:
        return nullptr;
    }
}

} // namespace qm
