// The Tor presence watch: is Tor on this device (its SOCKS5 proxy, or a VPN-style tunnel through
// which the node's onion service answers), probed on a timer and recorded in the route state.

#include "services/api_service.h"

#include "base/async.h"
#include "config/config.h"
#include "platform/clock.h"
#include "platform/network_interfaces.h"

#include <QTcpSocket>

#include <memory>

namespace qm {

using namespace std::chrono_literals;

void ApiService::startTorPeiling()
{
    if (!peilTimer) {
        peilTimer = new QTimer();
        peilTimer->setInterval(peilTik);
        QObject::connect(peilTimer, &QTimer::timeout, [] { startDetached(peilTorAlsNodig()); });
        peilTimer->start();
    }
    startDetached(peilTorAlsNodig());
}

void ApiService::stopTorPeiling()
{
    if (peilTimer) {
        peilTimer->stop();
        peilTimer->deleteLater();
        peilTimer = nullptr;
    }
}

QCoro::Task<void> ApiService::peilTorAlsNodig()
{
    if (peilingBezig)
        co_return;
    if (torGepeildOp) {
        const auto afstand = (torAanwezig || tunnelGezien) ? peilAfstandAanwezig : peilAfstand;
        if (Clock::current().nowMs() - *torGepeildOp < afstand.count())
            co_return;
    }
    co_await peilTor();
}

QCoro::Task<bool> ApiService::peilTor()
{
    if (peilingBezig)
        co_return torAanwezig;
    peilingBezig = true;
    tunnelGezien = false;
    try {
        const Config config = Config::current();
        const bool proxy = co_await _poortOpen(config.socksHost, config.socksPort, socksPeilTijd);
        if (proxy) {
            _zetTorAanwezig(true);
            peilingBezig = false;
            co_return true;
        }
        // The direct check hands the onion name to the system: only where the user has said that
        // Tor is the system's network.
        if (!onionAdres.isEmpty() && config.onionDirect) {
            const bool tunnel = co_await _tunnelAanwezig();
            if (tunnel) {
                tunnelGezien = true;
                // The tunnel's own name service resolves the onion name.
                const QString adres = onionAdres;
                const bool direct = co_await _poortOpen(adres, config.nodeOnionPort, tunnelPeilTijd);
                _zetTorAanwezig(direct);
                peilingBezig = false;
                co_return direct;
            }
        }
        _zetTorAanwezig(false);
        peilingBezig = false;
        co_return false;
    } catch (...) {
        peilingBezig = false;
        throw;
    }
}

QCoro::Task<bool> ApiService::_tunnelAanwezig()
{
    // A list that cannot be read shows no tunnel: guessing one would hand onion names to a resolver
    // that may not be Tor's.
    const std::optional<QStringList> names = NetworkInterfaces::current().names();
    if (!names)
        co_return false;
    for (const QString &name : *names) {
        const QString lower = name.toLower();
        if (lower.startsWith(QLatin1String("tun")) || lower.startsWith(QLatin1String("utun"))
            || lower.startsWith(QLatin1String("ppp")) || lower.contains(QLatin1String("wg"))
            || lower.contains(QLatin1String("vpn")))
            co_return true;
    }
    co_return false;
}

QCoro::Task<bool> ApiService::_poortOpen(QString host, quint16 port, std::chrono::milliseconds timeout)
{
    if (host.isEmpty() || port == 0)
        co_return false;
    auto socket = std::make_unique<QTcpSocket>();
    const bool systeemOnion = Config::current().onionDirect;
    const std::optional<QString> fout = co_await verbind(socket.get(), host, port, timeout, systeemOnion);
    if (fout)
        co_return false;
    socket->abort();
    co_return true;
}

void ApiService::_resetTorPeiling()
{
    stopTorPeiling();
    peilingBezig = false;
    tunnelGezien = false;
}

} // namespace qm
