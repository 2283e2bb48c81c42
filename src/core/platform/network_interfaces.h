#pragma once
// The device's network interfaces. Code reads them through NetworkInterfaces::current(); tests
// put a fixed list (or an unreadable one) in place with NetworkInterfaces::Override.

#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

class NetworkInterfaces {
public:
    virtual ~NetworkInterfaces() = default;

    // The names of the device's interfaces as the system shows them ("eth0", "tun0", "Wi-Fi");
    // none when the list cannot be read.
    virtual std::optional<QStringList> names() const = 0;

    // The system's list (QNetworkInterface).
    static NetworkInterfaces &system();
    static NetworkInterfaces &current();

    class Override {
    public:
        explicit Override(NetworkInterfaces &interfaces);
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        NetworkInterfaces *_previous;
    };
};

// A list that stays as it is given (none: the list cannot be read).
class FixedNetworkInterfaces final : public NetworkInterfaces {
public:
    explicit FixedNetworkInterfaces(std::optional<QStringList> names = QStringList()) : _names(std::move(names)) {}

    std::optional<QStringList> names() const override { return _names; }
    void set(std::optional<QStringList> names) { _names = std::move(names); }

private:
    std::optional<QStringList> _names;
};

} // namespace qm
