#include "shell/orvane_provider_qml.h"

namespace qm {

OrvaneProvider *OrvaneProviderQml::create(QQmlEngine *, QJSEngine *)
{
    // No parent: the engine owns the singleton and deletes it (which disposes it) when it goes.
    return new OrvaneProvider();
}

} // namespace qm
