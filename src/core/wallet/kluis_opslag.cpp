#include "wallet/kluis_opslag.h"

#include "crypto/vault.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"

#include <QCoroFuture>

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

// A protected copy that this account cannot unprotect (or whose entry does not read at all) is
// kept aside before a newer one takes its place: it may be the only copy of someone's keys. The
// change that keeps it goes into `changes`, ahead of the write that replaces it. `held` is the
// settings as the write finds them.
void bewaarOnleesbareBeschermde(const Preferences &held, Preferences::Changes &changes)
{
    const auto readable = held.getString(KluisOpslag::kProtectedKey);
    const auto existing = readable ? readable : held.stored(KluisOpslag::kProtectedKey);
    if (!existing || (readable && Dpapi::current().open(*existing)))
        return;
    QStringList kept = held.getStringList(KluisOpslag::kProtectedBackupKey).value_or(QStringList());
    if (!kept.contains(*existing)) {
        kept.append(*existing);
        changes.push_back({KluisOpslag::kProtectedBackupKey, Preferences::Value(kept)});
    }
}

// `keep` and the protected copy that does not unprotect, built from the settings as the write
// finds them (a write of the protected copy).
Preferences::Build keepingFor(Preferences::Build keep)
{
    return [keep = std::move(keep)](const Preferences &held) {
        Preferences::Changes changes = keep ? keep(held) : Preferences::Changes();
        bewaarOnleesbareBeschermde(held, changes);
        return changes;
    };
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
    if (!plain) {
        // There but unreadable: handed on as stored, never read as "no wallet" and written over.
        if (auto damaged = vaultPrefs().stored(kPlainKey))
            co_return damaged;
        if (windows && !vaultPrefs().getString(kProtectedKey))
            co_return vaultPrefs().stored(kProtectedKey);
        co_return std::nullopt;
    }

    // Move the plain copy into the protected form, but only once it reads back unchanged; the
    // plain copy goes in the same write, so that one of the two is always there. A write that
    // fails leaves the plain copy, which still opens.
    if (windows) {
        if (auto beschermd = dpapi.sluit(*plain)) {
            const auto terug = dpapi.open(*beschermd);
            if (terug && *terug == *plain) {
                // Only while the plain copy is still this one: a newer document written meanwhile
                // (another window) is not moved over.
                Preferences::Build move = [plain = *plain, beschermd = *beschermd](const Preferences &held) {
                    Preferences::Changes changes;
                    if (held.getString(kPlainKey) != plain)
                        return changes;
                    bewaarOnleesbareBeschermde(held, changes);
                    changes.push_back({kProtectedKey, Preferences::Value(beschermd)});
                    changes.push_back({kPlainKey, std::nullopt});
                    return changes;
                };
                QFuture<void> moving = vaultPrefs().applyWith(std::move(move), {});
                try {
                    co_await moving;
                } catch (const std::exception &) {
                }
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
            if (failed) {
                _nietMeer();
            } else if (terug && *terug == *plain) {
                QFuture<void> removing = vaultPrefs().remove(kPlainKey);
                try {
                    co_await removing;
                } catch (const std::exception &) {
                }
            }
        }
    }
    co_return plain;
}

QString KluisOpslag::nietBewaard(const QString &reason)
{
    return QStringLiteral("could not save the wallet on this device: ") + reason;
}

QCoro::Task<> KluisOpslag::opSchijf(QFuture<void> write)
{
    try {
        co_await write;
    } catch (const PreferencesError &error) {
        throw VaultException(nietBewaard(error.text()));
    }
}

std::optional<QString> KluisOpslag::documentIn(const Preferences &held, bool windows)
{
    if (windows) {
        if (const auto beschermd = held.getString(kProtectedKey))
            if (auto document = Dpapi::current().open(*beschermd))
                return document;
    }
    if (auto plain = held.getString(kPlainKey))
        return plain;
    if (auto damaged = held.stored(kPlainKey))
        return damaged;
    if (windows && !held.getString(kProtectedKey))
        return held.stored(kProtectedKey);
    return std::nullopt;
}

QCoro::Task<> KluisOpslag::schrijf(QString document, Preferences::Changes mee, Preferences::Build keep)
{
    if (_viaWindows()) {
        if (auto beschermd = Dpapi::current().sluit(document)) {
            mee.push_back({kProtectedKey, Preferences::Value(*beschermd)});
            mee.push_back({kPlainKey, std::nullopt});
            auto writing = opSchijf(vaultPrefs().applyWith(keepingFor(std::move(keep)), std::move(mee)));
            co_await std::move(writing);
            co_return;
        }
        _nietMeer();
    }
    if (werkt() && !_viaWindows()) {
        if (!mee.empty() || keep) {
            auto before = opSchijf(vaultPrefs().applyWith(std::move(keep), std::move(mee)));
            co_await std::move(before);
            mee.clear();
            keep = {};
        }
        auto sending = kanaalSchrijf(document);
        const bool sent = co_await std::move(sending);
        if (sent) {
            auto removing = opSchijf(vaultPrefs().remove(kPlainKey));
            co_await std::move(removing);
            co_return;
        }
        _nietMeer();
    }
    mee.push_back({kPlainKey, Preferences::Value(document)});
    // A protected copy left from an earlier write would otherwise be read first and hide this
    // newer document.
    mee.push_back({kProtectedKey, std::nullopt});
    auto writing = opSchijf(vaultPrefs().applyWith(std::move(keep), std::move(mee)));
    co_await std::move(writing);
}

QCoro::Task<> KluisOpslag::wis(Preferences::Changes mee, Preferences::Build keep)
{
    const bool windows = _viaWindows();
    if (werkt() && !windows && g_kanaal) {
        try {
            co_await g_kanaal->wis();
        } catch (...) {
        }
    }
    if (windows)
        mee.push_back({kProtectedKey, std::nullopt});
    mee.push_back({kPlainKey, std::nullopt});
    auto writing = opSchijf(vaultPrefs().applyWith(std::move(keep), std::move(mee)));
    co_await std::move(writing);
}

} // namespace qm
