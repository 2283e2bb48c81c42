#include "platform/network_interfaces.h"

#include <QNetworkInterface>

#include <atomic>

namespace qm {

namespace {
class SystemInterfaces final : public NetworkInterfaces {
public:
    std::optional<QStringList> names() const override
    {
        QStringList out;
        // The readable name: on Unix the interface name itself, on Windows the adapter's name
        // ("Ethernet", "ProtonVPN") rather than an internal id.
        for (const QNetworkInterface &entry : QNetworkInterface::allInterfaces())
            out.append(entry.humanReadableName());
        return out;
    }
};

std::atomic<NetworkInterfaces *> g_interfaces{nullptr};
} // namespace

NetworkInterfaces &NetworkInterfaces::system()
{
    static SystemInterfaces interfaces;
    return interfaces;
}

NetworkInterfaces &NetworkInterfaces::current()
{
    NetworkInterfaces *interfaces = g_interfaces.load();
    return interfaces ? *interfaces : system();
}

NetworkInterfaces::Override::Override(NetworkInterfaces &interfaces) : _previous(g_interfaces.exchange(&interfaces)) {}

NetworkInterfaces::Override::~Override()
{
    g_interfaces.store(_previous);
}

} // namespace qm
