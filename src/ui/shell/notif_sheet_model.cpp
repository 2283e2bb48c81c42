/*
 * Turns the provider's notifications into rows for the sheet. open takes a snapshot: it reads the
 * list once and builds each row through row, tone and ago, so later notifications and passing time
 * show at the next open. Without a provider the list is empty.
 */
#include "notif_sheet_model.h"

#include "app/orvane_provider.h"
#include "platform/clock.h"

namespace qm {

NotifSheetModel::NotifSheetModel(QObject *parent) : QObject(parent) {}

QObject *NotifSheetModel::root() const
{
    return _root;
}

void NotifSheetModel::setRoot(QObject *root)
{
    // An object of another type casts to null and so clears the root.
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    if (provider == _root)
        return;
    _root = provider;
    emit rootChanged();
}

void NotifSheetModel::open()
{
    QVariantList rows;
    if (_root) {
        // One reading of the clock serves the whole list, so the ages agree with each other.
        const QDateTime now = Clock::current().now();
        for (const auto &element : _root->notifications())
            rows.append(row(element, now));
    }
    _rows = rows;
    emit rowsChanged();
}

QString NotifSheetModel::tone(const QString &level)
{
    if (level == QLatin1String("alert") || level == QLatin1String("success"))
        return level;
    return QStringLiteral("info");
}

QString NotifSheetModel::ago(const QString &ts, const QDateTime &now)
{
    QString text = ts.trimmed();
    // Date and time may also be separated by a blank.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    // A time without a zone is read as local time.
    QDateTime then = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!then.isValid())
        return {};
    // Whole units, rounded down: 90 minutes give "1h" and 49 hours "2d". A time in the future
    // gives a negative count and so "now".
    const qint64 minutes = then.msecsTo(now) / 60000;
    if (minutes < 1)
        return QStringLiteral("now");
    if (minutes < 60)
        return QString::number(minutes) + QLatin1Char('m');
    const qint64 hours = minutes / 60;
    if (hours <= 23)
        return QString::number(hours) + QLatin1Char('h');
    return QString::number(hours / 24) + QLatin1Char('d');
}

namespace {

QString text(const nlohmann::ordered_json &map, const char *key, const QString &fallback = {})
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return fallback;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // A number or nested value becomes its JSON text, so an unexpected type does not throw here.
    return QString::fromStdString(it->dump());
}

} // namespace

QVariantMap NotifSheetModel::row(const nlohmann::ordered_json &element, const QDateTime &now)
{
    // Server data must not break the sheet: an element that is neither a map nor null is an
    // empty row.
    const nlohmann::ordered_json map = element.is_object() ? element : nlohmann::ordered_json::object();
    const QString level = text(map, "level", QStringLiteral("info"));
    const QString body = text(map, "body");
    QStringList lines = body.split(QLatin1Char('\n'));
    // Drops the body's first line: "a\nb\nc" leaves "b\nc" and a single line leaves nothing.
    // Splitting an empty text still gives one element, so there is one to remove.
    lines.removeFirst();
    return {{QStringLiteral("level"), level},
            {QStringLiteral("tone"), tone(level)},
            {QStringLiteral("title"), text(map, "title")},
            {QStringLiteral("age"), ago(text(map, "ts"), now)},
            {QStringLiteral("body"), lines.join(QLatin1Char('\n'))},
            {QStringLiteral("valid"), element.is_object() || element.is_null()}};
}

} // namespace qm
