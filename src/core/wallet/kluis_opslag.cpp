#include "wallet/kluis_opslag.h"

#include "platform/dpapi.h"
#include "platform/preferences.h"

namespace qm {

namespace {

std::optional<bool> g_werkt;
KluisKanaal *g_kanaal = nullptr;

Preferences &vaultPrefs() { return Preferences::current(); }

// Channel calls: a missing host or a failed call clears the flag and counts as no answer.
QCoro::Task<std::optional<QString>> kanaalLees(bool &failed)
{
    failed = false;
    if (!g_kanaal) {
        failed = true;
        co_return std::nullopt;
    }
    try {
        auto answer = co_await g_kanaal->lees();
        co_return answer;
    } catch (...) {
        failed = true;
        co_return std::nullopt;
    }
}

QCoro::Task<bool> kanaalSchrijf(QString document)
{
    if (!g_kanaal)
        co_return false;
    try {
        auto call = g_kanaal->schrijf(std::move(document));
        co_await std::move(call);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// A protected copy that this account cannot unprotect is kept aside before a newer one takes its
// place: it may be the only copy of someone's keys.
void bewaarOnleesbareBeschermde()
{
    const auto existing = vaultPrefs().getString(KluisOpslag::kProtectedKey);
    if (!existing || Dpapi::current().open(*existing))
        return;
    QStringList kept = vaultPrefs().getStringList(KluisOpslag::kProtectedBackupKey).value_or(QStringList());
    if (!kept.contains(*existing)) {
        kept.append(*existing);
        vaultPrefs().setStringList(KluisOpslag::kProtectedBackupKey, kept);
    }
}

} // namespace

bool KluisOpslag::werkt()
{
    if (!g_werkt)
        g_werkt = Dpapi::current().beschikbaar();
    return *g_werkt;
}

void KluisOpslag::_nietMeer()
{
    werkt();
    g_werkt = false;
}

void KluisOpslag::zetKanaal(KluisKanaal *kanaal)
{
    g_kanaal = kanaal;
}

void KluisOpslag::_opnieuw()
{
    g_werkt.reset();
    g_kanaal = nullptr;
}

bool KluisOpslag::_viaWindows()
{
    return Dpapi::current().beschikbaar();
}

QString KluisOpslag::grendel()
{
    return _viaWindows() ? QStringLiteral("the key of your Windows account") : QStringLiteral("your password alone");
}

QCoro::Task<std::optional<QString>> KluisOpslag::lees()
{
    Dpapi &dpapi = Dpapi::current();
    const bool windows = _viaWindows();
    if (windows) {
        if (auto beschermd = vaultPrefs().getString(kProtectedKey)) {
            if (auto document = dpapi.open(*beschermd))
                co_return document;
        }
    } else if (werkt()) {
        bool failed = false;
        auto document = co_await kanaalLees(failed);
        if (failed)
            _nietMeer();
        if (document)
            co_return document;
    }

    const auto plain = vaultPrefs().getString(kPlainKey);
    if (!plain)
        co_return std::nullopt;

    // Move the plain copy into the protected form, but only once it reads back unchanged.
    if (windows) {
        if (auto beschermd = dpapi.sluit(*plain)) {
            const auto terug = dpapi.open(*beschermd);
            if (terug && *terug == *plain) {
                bewaarOnleesbareBeschermde();
                vaultPrefs().setString(kProtectedKey, *beschermd);
                vaultPrefs().remove(kPlainKey);
            }
        }
    } else if (werkt()) {
        auto sending = kanaalSchrijf(*plain);
        const bool sent = co_await std::move(sending);
        if (!sent) {
            _nietMeer();
        } else {
            bool failed = false;
            const auto terug = co_await kanaalLees(failed);
            if (failed)
                _nietMeer();
            else if (terug && *terug == *plain)
                vaultPrefs().remove(kPlainKey);
        }
    }
    co_return plain;
}

QCoro::Task<> KluisOpslag::schrijf(QString document)
{
    if (_viaWindows()) {
        if (auto beschermd = Dpapi::current().sluit(document)) {
            bewaarOnleesbareBeschermde();
            vaultPrefs().setString(kProtectedKey, *beschermd);
            vaultPrefs().remove(kPlainKey);
            co_return;
        }
        _nietMeer();
    }
    if (werkt() && !_viaWindows()) {
        auto sending = kanaalSchrijf(document);
        const bool sent = co_await std::move(sending);
        if (sent) {
            vaultPrefs().remove(kPlainKey);
            co_return;
        }
        _nietMeer();
    }
    vaultPrefs().setString(kPlainKey, document);
    // A protected copy left from an earlier write would otherwise be read first and hide this
    // newer document.
    vaultPrefs().remove(kProtectedKey);
}

QCoro::Task<> KluisOpslag::wis()
{
    const bool windows = _viaWindows();
    if (windows)
        vaultPrefs().remove(kProtectedKey);
    if (werkt() && !windows && g_kanaal) {
        try {
            co_await g_kanaal->wis();
        } catch (...) {
        }
    }
    vaultPrefs().remove(kPlainKey);
}

} // namespace qm
