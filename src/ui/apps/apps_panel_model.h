#pragma once
// The APPS screen (AppsPanel) as rows: the hero with the count of live apps, the explanation, the
// apps grouped by kind (each kind's heading only when it has entries), what the platform still
// lacks, and room at the end. The register is appRegister unless a test gives another. Nothing
// here changes while the screen is shown, so the shell's rebuilds never make its cards anew.

#include "app_register.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace qm {

class AppsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rijen READ rijen NOTIFY changed)

public:
    explicit AppsPanelModel(QObject *parent = nullptr);

    void zetRegister(std::vector<AppKaart> entries);
    const std::vector<AppKaart> &entries() const { return _register; }
    const QVariantList &rijen() const { return _rijen; }

    // The standard card of an entry, for its binding (none: no footer, no tap).
    static QVariantMap _appKaartje(const AppKaart &kaart, const AppBinding *binding);

Q_SIGNALS:
    void changed();

private:
    void bouw();

    std::vector<AppKaart> _register;
    QVariantList _rijen;
};

} // namespace qm
