#include "platform/sleutelbos.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace qm {

namespace {

const QString kService = QStringLiteral("quenmark");
// A store that does not answer in this time counts as absent; the Secret Service answers in
// milliseconds.
constexpr int kWachtMs = 5000;

struct Uitkomst {
    bool klaar = false;
    QKeychain::Error fout = QKeychain::OtherError;
    QString tekst;
};

// Runs a job to its end: the jobs are asynchronous only, and their callers here need the answer
// now, as they do from the data protection of other systems. A job that does not answer in time is
// left to finish on its own (it deletes itself), so nothing it touches is gone when it does.
Uitkomst draai(QKeychain::Job *job)
{
    auto uit = std::make_shared<Uitkomst>();
    QEventLoop loop;
    QPointer<QEventLoop> lus(&loop);
    QObject::connect(job, &QKeychain::Job::finished, job, [uit, lus](QKeychain::Job *klaar) {
        uit->klaar = true;
        uit->fout = klaar->error();
        if (auto *lezen = qobject_cast<QKeychain::ReadPasswordJob *>(klaar))
            uit->tekst = lezen->textData();
        if (lus)
            lus->quit();
    });
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QTimer::singleShot(kWachtMs, &loop, &QEventLoop::quit);
    job->start();
    if (!uit->klaar)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return *uit;
}

class KeychainSleutelbos final : public Sleutelbos {
public:
    bool beschikbaar() override
    {
        if (_antwoordt)
            return true;
        // A name that is never stored: "not found" is the answer of a store that is there.
        auto *job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(QStringLiteral("quenmark_probe"));
        const Uitkomst uit = draai(job);
        _antwoordt = uit.klaar && (uit.fout == QKeychain::NoError || uit.fout == QKeychain::EntryNotFound);
        return _antwoordt;
    }

    std::optional<QString> lees(const QString &naam) override
    {
        if (!beschikbaar())
            return std::nullopt;
        auto *job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(naam);
        const Uitkomst uit = draai(job);
        if (!uit.klaar || uit.fout != QKeychain::NoError)
            return std::nullopt;
        return uit.tekst;
    }

    bool schrijf(const QString &naam, const QString &waarde) override
    {
        if (!beschikbaar())
            return false;
        auto *job = new QKeychain::WritePasswordJob(kService);
        job->setKey(naam);
        job->setTextData(waarde);
        const Uitkomst uit = draai(job);
        return uit.klaar && uit.fout == QKeychain::NoError;
    }

    bool wis(const QString &naam) override
    {
        if (!beschikbaar())
            return true;
        auto *job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(naam);
        const Uitkomst uit = draai(job);
        return uit.klaar && (uit.fout == QKeychain::NoError || uit.fout == QKeychain::EntryNotFound);
    }

private:
    bool _antwoordt = false;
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
