#pragma once
// The Debian `microsocks` SOCKS5 proxy, started on a free loopback port for one test and stopped
// when the object goes. An independent implementation: what our SOCKS5 client does against our
// own test server must also work against it.

#include <QProcess>
#include <QString>

#include <optional>

namespace qm::test {

class MicrosocksPeer {
public:
    // With a user, microsocks accepts only the user name and password method with exactly these.
    explicit MicrosocksPeer(std::optional<QString> user = std::nullopt, QString password = {});
    ~MicrosocksPeer();
    MicrosocksPeer(const MicrosocksPeer &) = delete;
    MicrosocksPeer &operator=(const MicrosocksPeer &) = delete;

    quint16 port() const { return _port; }

private:
    QProcess _process;
    quint16 _port = 0;
};

} // namespace qm::test
