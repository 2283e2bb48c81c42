#pragma once
// The notification sheet: the root notifier's list as it was when the sheet opened (later
// notifications appear when it is opened again), one row per element with its level colour, title,
// age and the body's lines after the first.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>

namespace qm {

class OrvaneProvider;

class NotifSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY rootChanged)
    // {level ("alert", "success", "info"...), tone ("alert", "success" or "info": the colour),
    //  title, age, body} per element; an element that is neither a map nor null has empty texts.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)

public:
    explicit NotifSheetModel(QObject *parent = nullptr);

    QObject *root() const;
    void setRoot(QObject *root);
    const QVariantList &rows() const { return _rows; }
    int count() const { return static_cast<int>(_rows.size()); }

    // Takes the root notifier's list as it is now.
    Q_INVOKABLE void open();

    // The colour of a level: "alert" and "success" exactly, anything else "info".
    static QString tone(const QString &level);
    // The age of a time stamp at `now`: "now", "<m>m", "<h>h", "<d>d"; "" when it does not parse.
    static QString ago(const QString &ts, const QDateTime &now);
    static QVariantMap row(const nlohmann::ordered_json &element, const QDateTime &now);

Q_SIGNALS:
    void rootChanged();
    void rowsChanged();

private:
    QPointer<OrvaneProvider> _root;
    QVariantList _rows;
};

} // namespace qm
