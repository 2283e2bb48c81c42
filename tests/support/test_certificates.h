#pragma once
// Certificates made fresh for a test run: a CA of its own and a server certificate it signed, for
// TLS servers that a test starts on loopback. Nothing is read from or written to disk.

#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

namespace qm::test {

struct TestCertificates {
    QSslCertificate ca;       // self-signed, the root a client under test trusts
    QSslKey caKey;
    QSslCertificate server;   // signed by `ca`, valid for the given names
    QSslKey serverKey;
};

// A CA and a server certificate (P-256, SHA-256, valid from an hour ago for 30 days) for the DNS
// names and IP addresses given.
TestCertificates makeTestCertificates(const QStringList &dnsNames = {QStringLiteral("localhost")},
                                      const QStringList &ipAddresses = {QStringLiteral("127.0.0.1")});

} // namespace qm::test
