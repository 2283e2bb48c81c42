#pragma once
// The server's base address.

#include <QString>

namespace qm {

class OrvaneConfig {
public:
    OrvaneConfig() = delete;

    // "https://" + host + ":" + the server port (5443 in the field), no path, no trailing slash.
    static QString tlsUrl(const QString &host);
};

} // namespace qm
