/*
 * Maps the boot clock to a step and signals a step change apart from t.
 */
#include "boot_view_model.h"

#include <algorithm>
#include <cmath>

namespace qm {

QStringList BootViewModel::steps()
{
    return {QStringLiteral("READING THE LOCAL VAULT"), QStringLiteral("REACHING THE CHAIN"),
            QStringLiteral("LOADING THE SYSTEM MAP"), QStringLiteral("WAKING ORVANE")};
}

int BootViewModel::stepAt(qreal t)
{
    // t = 0.6 gives floor(2.4) = 2; t = 1 gives 4, held at 3.
    return std::clamp(static_cast<int>(std::floor(4 * t)), 0, 3);
}

void BootViewModel::setT(qreal t)
{
    if (t == _t)
        return;
    const int before = step();
    _t = t;
    emit tChanged();
    if (step() != before)
        emit changed();
}

} // namespace qm
