#include "platform/sleutelbos.h"

#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace qm {

namespace {

const QString kService = QStringLiteral("quenmark");

struct Uitkomst {
    bool klaar = false;
    QKeychain::Error fout = QKeychain::OtherError;
    QString tekst;
};

// One answer that steps wait on: the first one given counts, and every waiting step runs on with
// it. Held by shared pointer, it outlives whatever gives or waits.
template <typename T>
class Antwoord {
public:
    struct Wacht {
        Antwoord *antwoord;
        bool await_ready() const noexcept { return antwoord->_waarde.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { antwoord->_wachtenden.push_back(h); }
        T await_resume() const { return *antwoord->_waarde; }
    };

    Wacht wacht() { return Wacht{this}; }
    bool gegeven() const { return _waarde.has_value(); }
    void geef(T waarde)
    {
        if (_waarde)
            return;
        _waarde = std::move(waarde);
        for (std::coroutine_handle<> h : std::exchange(_wachtenden, {}))
            h.resume();
    }

private:
    std::optional<T> _waarde;
    std::vector<std::coroutine_handle<>> _wachtenden;
};

// Runs a job to its end or to the time limit, whichever comes first, without an event loop of its
// own. A job that does not answer in time is left to finish on its own (it deletes itself); the
// limit's timer goes with the job.
QCoro::Task<Uitkomst> draai(QKeychain::Job *job)
{
    auto antwoord = std::make_shared<Antwoord<Uitkomst>>();
    QObject::connect(job, &QKeychain::Job::finished, job, [antwoord](QKeychain::Job *klaar) {
        Uitkomst uit;
        uit.klaar = true;
        uit.fout = klaar->error();
        if (auto *lezen = qobject_cast<QKeychain::ReadPasswordJob *>(klaar))
            uit.tekst = lezen->textData();
        antwoord->geef(std::move(uit));
    });
    QTimer::singleShot(Sleutelbos::wachtTijd, job, [antwoord] { antwoord->geef(Uitkomst{}); });
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->start();
    Antwoord<Uitkomst>::Wacht wacht = antwoord->wacht();
    Uitkomst uit = co_await wacht;
    co_return uit;
}

class KeychainSleutelbos final : public Sleutelbos {
public:
    QCoro::Task<bool> beschikbaar() override
    {
        const Stand stand = co_await peiling();
        co_return stand == Stand::antwoordt;
    }

    QCoro::Task<std::optional<QString>> lees(QString naam) override
    {
        const bool er = co_await beschikbaar();
        if (!er)
            co_return std::nullopt;
        auto *job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(naam);
        const Uitkomst uit = co_await draai(job);
        zwijgt(uit);
        if (!uit.klaar || uit.fout != QKeychain::NoError)
            co_return std::nullopt;
        co_return uit.tekst;
    }

    QCoro::Task<bool> schrijf(QString naam, QString waarde) override
    {
        const bool er = co_await beschikbaar();
        if (!er)
            co_return false;
        auto *job = new QKeychain::WritePasswordJob(kService);
        job->setKey(naam);
        job->setTextData(waarde);
        const Uitkomst uit = co_await draai(job);
        zwijgt(uit);
        co_return uit.klaar && uit.fout == QKeychain::NoError;
    }

    QCoro::Task<Wissen> wis(QString naam) override
    {
        const Stand stand = co_await peiling();
        // No store to reach holds nothing; a silent one may hold it still.
        if (stand == Stand::afwezig)
            co_return Wissen::weg;
        if (stand == Stand::zwijgt)
            co_return Wissen::zonderAntwoord;
        auto *job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(naam);
        const Uitkomst uit = co_await draai(job);
        zwijgt(uit);
        if (!uit.klaar)
            co_return Wissen::zonderAntwoord;
        co_return uit.fout == QKeychain::NoError || uit.fout == QKeychain::EntryNotFound ? Wissen::weg
                                                                                          : Wissen::gehouden;
    }

    int peilingen() const override { return _peilingen; }

    void _opnieuw() override
    {
        _stand.reset();
        _peiling.reset();
    }

private:
    // How the store answered the probe: it answers; there is none to reach (no session bus, no
    // Secret Service: the call fails at once); or one is there and did not answer in time, or
    // refused while locked.
    enum class Stand { antwoordt, afwezig, zwijgt };

    static Stand standVan(const Uitkomst &uit)
    {
        if (!uit.klaar || uit.fout == QKeychain::AccessDenied || uit.fout == QKeychain::AccessDeniedByUser)
            return Stand::zwijgt;
        if (uit.fout == QKeychain::NoError || uit.fout == QKeychain::EntryNotFound)
            return Stand::antwoordt;
        return Stand::afwezig;
    }

    // The probe's verdict, asked once per process. Callers that come while the store is being
    // asked wait for the same answer (which may already be there when the job ended at once).
    QCoro::Task<Stand> peiling()
    {
        if (_stand)
            co_return *_stand;
        std::shared_ptr<Antwoord<Stand>> lopend = _peiling;
        if (!lopend) {
            lopend = std::make_shared<Antwoord<Stand>>();
            _peiling = lopend;
            peil(lopend);
        }
        Antwoord<Stand>::Wacht wacht = lopend->wacht();
        const Stand stand = co_await wacht;
        co_return stand;
    }

    // Asks with a name that is never stored: "not found" is the answer of a store that is there.
    void peil(std::shared_ptr<Antwoord<Stand>> lopend)
    {
        ++_peilingen;
        auto *job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(QStringLiteral("quenmark_probe"));
        // It runs on by itself: it throws nothing, and its frame goes when it ends (a QCoro task
        // that nobody holds any more is destroyed at its final suspend point).
        [[maybe_unused]] QCoro::Task<> running = probeer(std::move(lopend), job);
    }

    // A detached step that gives the probe's verdict to everybody waiting for it.
    QCoro::Task<> probeer(std::shared_ptr<Antwoord<Stand>> lopend, QKeychain::Job *job)
    {
        const Uitkomst uit = co_await draai(job);
        const Stand stand = standVan(uit);
        // A verdict asked for again meanwhile (tests) belongs to the newer probe.
        if (_peiling == lopend) {
            _stand = stand;
            _peiling.reset();
        }
        lopend->geef(stand);
    }

    // A store that stopped answering counts as silent from now on.
    void zwijgt(const Uitkomst &uit)
    {
        if (!uit.klaar)
            _stand = Stand::zwijgt;
    }

    std::optional<Stand> _stand;
    std::shared_ptr<Antwoord<Stand>> _peiling;
    int _peilingen = 0;
};

Sleutelbos *&huidige()
{
    static Sleutelbos *store = nullptr;
    return store;
}

} // namespace

Sleutelbos &Sleutelbos::platform()
{
    static KeychainSleutelbos store;
    return store;
}

Sleutelbos &Sleutelbos::current()
{
    Sleutelbos *store = huidige();
    return store ? *store : platform();
}

Sleutelbos::Override::Override(Sleutelbos &store) : _previous(huidige())
{
    huidige() = &store;
}

Sleutelbos::Override::~Override()
{
    huidige() = _previous;
}

} // namespace qm
