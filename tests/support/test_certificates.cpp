/*
 * Builds a CA and a server certificate in memory with OpenSSL and hands them to Qt as PEM. Each
 * certificate gets its key, names, issuer and extensions first and is signed last, because the
 * signature covers all of them. The CA is finished before the server certificate, which copies the
 * CA's name and key identifier. A step that fails its check throws, and the owning pointers then
 * free what was made so far.
 */
#include "test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace qm::test {

namespace {

// One deleter for the four OpenSSL types: the pointer type picks the matching free function.
struct Free {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(X509_EXTENSION *p) const { X509_EXTENSION_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

Key newKey()
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The context tells OpenSSL what a value refers to: "hash" is taken from the public key of `cert`,
// "keyid:always" from the key identifier of `issuer`. Both must be set before this call.
// X509_add_ext adds a copy, so `ext` is still freed here.
void addExtension(X509 *cert, X509 *issuer, int nid, const std::string &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    check(ext != nullptr, "extension");
    check(X509_add_ext(cert, ext.get(), -1) == 1, "add extension");
}

Cert newCert(EVP_PKEY *key, const char *commonName, long serial)
{
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    // The certificate takes its own reference to the key; the caller keeps ownership of its own.
    X509_set_pubkey(cert.get(), key);
    // This points into the certificate, so the entries change it in place and nothing is freed
    // here.
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Quen Mark tests"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1,
                               -1, 0);
    return cert;
}

QByteArray pem(X509 *cert)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "write certificate");
    char *data = nullptr;
    // `data` points into the BIO's own buffer; QByteArray copies it before the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

QByteArray pem(EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase: the PEM is unencrypted, so QSslKey can read it without one.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

} // namespace

TestCertificates makeTestCertificates(const QStringList &dnsNames, const QStringList &ipAddresses)
{
    // Kept across calls: the first pair gets 1001 and 1002, the next 1003 and 1004. The CAs all
    // bear the same name, so the serial keeps certificates of different calls apart.
    static long serial = 1000;

    Key caKey = newKey();
    Cert ca = newCert(caKey.get(), "Quen Mark test CA", ++serial);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // X509_sign returns the signature's length, not 1, hence the test for more than zero.
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign CA");

    Key serverKey = newKey();
    const QByteArray cn = dnsNames.isEmpty() ? QByteArrayLiteral("test server") : dnsNames.first().toUtf8();
    Cert server = newCert(serverKey.get(), cn.constData(), ++serial);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    QStringList alt;
    for (const QString &dns : dnsNames)
        alt << QStringLiteral("DNS:") + dns;
    for (const QString &ip : ipAddresses)
        alt << QStringLiteral("IP:") + ip;
    if (!alt.isEmpty())
        addExtension(server.get(), ca.get(), NID_subject_alt_name, alt.join(u',').toStdString());
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "sign server");

    TestCertificates out;
    out.ca = QSslCertificate(pem(ca.get()), QSsl::Pem);
    out.caKey = QSslKey(pem(caKey.get()), QSsl::Ec, QSsl::Pem);
    out.server = QSslCertificate(pem(server.get()), QSsl::Pem);
    out.serverKey = QSslKey(pem(serverKey.get()), QSsl::Ec, QSsl::Pem);
    // Qt reports unreadable PEM by a null object instead of an exception, so that is tested here.
    check(!out.ca.isNull() && !out.server.isNull() && !out.serverKey.isNull(), "Qt could not read them");
    return out;
}

} // namespace qm::test
