#pragma once
// The decentralised trader's page (DefiScreen) as rows: what the app would be, what already exists,
// what is missing and what it would have to beat. Fixed texts; the page reads and changes nothing.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class DefiScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rijen READ rijen CONSTANT)

public:
    explicit DefiScreenModel(QObject *parent = nullptr);
    QVariantList rijen() const;

    // A paragraph (the page's `_Tekst`) and a point (`_Punt`).
    static QVariantMap _tekst(const QString &tekst);
    static QVariantMap _punt(const QString &tekst, const QColor &kleur, const QString &icoon);
};

} // namespace qm
