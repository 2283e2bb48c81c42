/*
 * Turns the root notifier, the chain feed and the Tor flag into the texts and flags of the two
 * bars. Only the live choice is stored: the getters ask their sources at each call, and the one
 * signal changed() makes the views read them again. build() runs on a root notification, a new
 * developer name, or a new root or feed; it settles the live choice and, only when live, ties the
 * feed's ticks to changed().
 */
#include "shell_bars_model.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "services/api_service.h"

#include <cmath>

namespace qm {

namespace {
const QString kBarsDash = QStringLiteral("\u2014");
}

ShellBarsModel::ShellBarsModel(QObject *parent) : QObject(parent)
{
    connect(&ApiService::devNaamN(), &TekstMelder::changed, this, &ShellBarsModel::build);
    // Goes straight to changed(), not through build(): a Tor change neither counts as a build nor
    // reopens the choice between facts and waveform.
    connect(&ApiService::torAanwezigMelder(), &BoolMelder::changed, this, &ShellBarsModel::changed);
}

ShellBarsModel::~ShellBarsModel() = default;

QObject *ShellBarsModel::root() const
{
    return _root;
}

void ShellBarsModel::setRoot(QObject *root)
{
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    // An object of another type casts to null and so counts as no root.
    if (provider == _root)
        return;
    // Without this the former root would go on causing builds.
    QObject::disconnect(_rootConnection);
    _root = provider;
    if (provider)
        _rootConnection = connect(provider, &OrvaneProvider::changed, this, &ShellBarsModel::build);
    build();
}

QObject *ShellBarsModel::feed() const
{
    return theFeed();
}

void ShellBarsModel::setFeed(QObject *feed)
{
    auto *f = qobject_cast<ChainFeed *>(feed);
    if (f == _feed)
        return;
    _feed = f;
    build();
}

// Null when there is neither a given feed nor a root, so callers check before use.
ChainFeed *ShellBarsModel::theFeed() const
{
    if (_feed)
        return _feed;
    // The process-wide feed: the top bar is its first user in the phone shell.
    return _root ? &chainFeed(*_root) : nullptr;
}

void ShellBarsModel::build()
{
    ++_builds;
    ChainFeed *f = theFeed();
    // Dropped at every build, live or not: a second live build would otherwise add a second
    // connection and double the signals per tick, and the waveform would follow a feed it should
    // ignore.
    QObject::disconnect(_feedConnection);
    _live = f && ((_root && _root->connected()) || f->ok());
    // Only the live facts follow the feed's ticks; the waveform stays until the next build.
    if (_live)
        _feedConnection = connect(f, &ChainFeed::changed, this, &ShellBarsModel::changed);
    emit changed();
}

QString ShellBarsModel::blockText() const
{
    ChainFeed *f = theFeed();
    return f && f->ok() ? QString::number(f->height()) : kBarsDash;
}

bool ShellBarsModel::blockOk() const
{
    ChainFeed *f = theFeed();
    return f && f->ok();
}

QString ShellBarsModel::validatorsText() const
{
    ChainFeed *f = theFeed();
    if (!f || !f->ok())
        return kBarsDash;
    return QStringLiteral("%1/%2").arg(f->nodesOnline()).arg(f->nodesTotal());
}

bool ShellBarsModel::validatorsAll() const
{
    ChainFeed *f = theFeed();
    return !f || f->nodesOnline() == f->nodesTotal();
}

bool ShellBarsModel::connected() const
{
    return _root && _root->connected();
}

bool ShellBarsModel::tor() const
{
    return ApiService::torAanwezigMelder().value();
}

QString ShellBarsModel::goalsText() const
{
    return QString::number(_root ? _root->goalsDone() : 0) + QStringLiteral("\u2713 GOALS");
}

QString ShellBarsModel::uptimeText() const
{
    return _root ? uptime(_root->status()) : QString();
}

QString ShellBarsModel::uptime(const nlohmann::ordered_json &status)
{
    if (!status.is_object())
        return {};
    const auto it = status.find("uptime_seconds");
    // Server data must not break the bar: anything but a number from 0 to 2^53 (the whole numbers
    // a double holds exactly) shows no uptime.
    if (it == status.end() || !it->is_number())
        return {};
    constexpr std::uint64_t grens = std::uint64_t(1) << 53;
    std::int64_t s = 0;
    // Asked before is_number_integer(), which is true for unsigned values too; a huge unsigned
    // value read as signed could turn negative.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > grens)
            return {};
        s = std::int64_t(u);
    } else if (it->is_number_integer()) {
        s = it->get<std::int64_t>();
        if (s < 0 || s > std::int64_t(grens))
            return {};
    } else {
        const double d = it->get<double>();
        // Written as a negated range so that NaN, which fails both comparisons, is refused as
        // well.
        if (!(d >= 0 && d <= double(grens)))
            return {};
        s = static_cast<std::int64_t>(std::trunc(d));
    }
    // Hours are not split into days and minutes are not padded: 93784 s gives 26 h with 184 s
    // left, so "26h3m UP".
    return QStringLiteral("%1h%2m UP").arg(s / 3600).arg((s % 3600) / 60);
}

int ShellBarsModel::unread() const
{
    return _root ? _root->unreadNotif() : 0;
}

QString ShellBarsModel::badgeText() const
{
    const int n = unread();
    return n > 0 ? QString::number(std::min(n, 99)) : QString();
}

void ShellBarsModel::bellTapped()
{
    // Without a root only the mark is skipped; the sheet is still asked for.
    if (_root)
        _root->markNotifsSeen();
    emit openSheet();
}

} // namespace qm
