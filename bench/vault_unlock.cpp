// Unlocking the vault next to a bare OpenSSL scrypt with the same parameters (N = 16384, r = 8,
// p = 1, 32 bytes), in the same program: the unlock adds the document parsing, AES-256-GCM and,
// in its asynchronous form, the trip to a worker thread and back. Target: within 10 % of bare
// scrypt.
#include "qt_main.h"
#include "crypto/vault.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

namespace {

const std::string kPassword = "correct horse battery";
const std::string kPayload = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                             "abandon about";

const qm::SealedVault &vault()
{
    static const qm::SealedVault sealed =
        qm::SealedVault::seal(qm::SecretString(kPayload), qm::SecretString(kPassword));
    return sealed;
}

void BM_BareOpenSslScrypt(benchmark::State &state)
{
    const auto &salt = vault().salt();
    unsigned char key[32];
    for (auto _ : state) {
        if (EVP_PBE_scrypt(kPassword.data(), kPassword.size(), salt.data(), salt.size(), 16384, 8, 1,
                           64ull * 1024 * 1024, key, sizeof key)
            != 1)
            state.SkipWithError("scrypt failed");
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_BareOpenSslScrypt)->Unit(benchmark::kMillisecond);

// The synchronous open of a document read from its JSON text.
void BM_VaultOpen(benchmark::State &state)
{
    const QString document = vault().toJson();
    const qm::SecretString password(kPassword);
    for (auto _ : state) {
        const qm::SealedVault read = qm::SealedVault::fromJson(document);
        qm::SecretString payload = read.open(password);
        benchmark::DoNotOptimize(payload);
    }
}
BENCHMARK(BM_VaultOpen)->Unit(benchmark::kMillisecond);

// The unlock as the wallet runs it: scrypt on a worker thread, awaited on the event loop.
QCoro::Task<> openOnce(const qm::SealedVault &sealed, bool &done)
{
    auto task = sealed.openAsync(qm::SecretString(kPassword));
    qm::SecretString payload = co_await std::move(task);
    benchmark::DoNotOptimize(payload);
    done = true;
}

void BM_VaultOpenAsync(benchmark::State &state)
{
    const qm::SealedVault sealed = qm::SealedVault::fromJson(vault().toJson());
    for (auto _ : state) {
        bool done = false;
        auto task = openOnce(sealed, done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
BENCHMARK(BM_VaultOpenAsync)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return qm::bench::qtBenchmarkMain(argc, argv);
}
