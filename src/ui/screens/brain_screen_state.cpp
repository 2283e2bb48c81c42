/*
 * Keeps the brain screen's state: the system map and its view, the pulses that run over it, the
 * selected node, the settings and the chat. A map comes from the server through loadGraph, is read
 * on one worker thread and laid out on another, and is put in place on the screen's own thread in
 * one go. frame() drives the animation and starts the first load; timers, which run only while the
 * screen is shown, fire random nodes and reload the map. Coroutines can outlive the object, so
 * they test a QPointer after each await before they touch a member.
 */
#include "brain_screen_state.h"

#include "clear_place.h"
#include "app/orvane_provider.h"
#include "base/async.h"
#include "base/json_grens.h"
#include "config/config.h"
#include "platform/clock.h"
#include "services/api_service.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <cmath>
#include <random>

namespace qm {

using J = nlohmann::ordered_json;

const QString BrainScreenState::loadingText = QStringLiteral("Loading system map…");
const QString BrainScreenState::linkErrorText = QStringLiteral("Neural link error.");

// One thread for the layouts, so a second layout waits until the first returns. That is why
// callers raise the old run's stop flag before they queue a new one. The pool is made at first use
// and lives until the process ends.
QThreadPool &layoutPool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setObjectName(QStringLiteral("brain layout"));
        return made;
    }();
    return *pool;
}

// --- the chat's messages ---------------------------------------------------------------------

int BrainChatMessages::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_messages.size());
}

QVariant BrainChatMessages::data(const QModelIndex &index, int role) const
{
    // A row past the end gives an empty QVariant. The check against zero comes before the cast, as
    // a negative row would turn into a huge unsigned position.
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= _messages.size())
        return {};
    const Msg &message = _messages[std::size_t(index.row())];
    if (role == Qt::UserRole)
        return message.fromUser;
    if (role == Qt::UserRole + 1 || role == Qt::DisplayRole)
        return message.text;
    return {};
}

QHash<int, QByteArray> BrainChatMessages::roleNames() const
{
    return {{Qt::UserRole, "fromUser"}, {Qt::UserRole + 1, "text"}};
}

void BrainChatMessages::append(Msg message)
{
    const int row = int(_messages.size());
    // The view must hear of the row before the list grows and again after it, so the push stands
    // between the two calls. The new row's number is the size before the push.
    beginInsertRows({}, row, row);
    _messages.push_back(std::move(message));
    endInsertRows();
}

// --- the node card ---------------------------------------------------------------------------

void CardState::setText(const QString &text)
{
    if (text == _c)
        return;
    _c = text;
    emit changed();
}

void CardState::start(const QString &desc)
{
    _editing = false;
    _c = desc;
    emit changed();
}

void CardState::edit()
{
    _editing = true;
    emit changed();
}

void CardState::cancel()
{
    _editing = false;
    emit changed();
}

void CardState::save()
{
    // A copy goes out with the signal, so a slot that changes _c through setText or start does not
    // change the text that later slots receive. Editing ends only after the slots have run.
    const QString text = _c;
    emit saved(text);
    _editing = false;
    emit changed();
}

// --- the state -------------------------------------------------------------------------------

BrainScreenState::BrainScreenState(QObject *parent) : QObject(parent)
{
    // The top 53 bits of a word times 2^-53 give a draw from 0 up to but not including 1, exact in
    // a double. The engine sits behind a shared pointer, so copies of the lambda draw from one
    // sequence.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    _rng = [engine] { return static_cast<double>((*engine)() >> 11) * 0x1.0p-53; };
    _buildAdj();
    _fireTimer.callOnTimeout(this, [this] {
        if (_cfg.pulses)
            _autoFire();
    });
    _reloadTimer.callOnTimeout(this, [this] { startDetached(_loadRealGraph(true)); });
    _thinkTimer.callOnTimeout(this, [this] {
        // Ends itself when the answer is in; until then each tick fires two random nodes.
        if (!_thinking) {
            _thinkTimer.stop();
            return;
        }
        _autoFire(2);
    });
    say(loadingText);
}

// The flags are shared with the worker, which may go on reading them after this object is gone.
// The waiting coroutines then find their QPointer empty and return.
BrainScreenState::~BrainScreenState()
{
    // Layouts still running stop at their next iteration; their results are dropped.
    if (_loadLayout)
        _loadLayout->store(true);
    if (_resimLayout)
        _resimLayout->store(true);
}

QObject *BrainScreenState::root() const
{
    return _root;
}

void BrainScreenState::setRoot(QObject *root)
{
    // An object of another type casts to null and so clears the root; api() then gives none, and a
    // load marks the map as not live.
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    if (_root == provider)
        return;
    _root = provider;
    emit rootChanged();
}

std::shared_ptr<ApiService> BrainScreenState::api() const
{
    return _root ? _root->api() : nullptr;
}

void BrainScreenState::setListenLevel(double level)
{
    if (level == _listenLevel)
        return;
    _listenLevel = level;
    emit levelsChanged();
}

void BrainScreenState::setSpeakLevel(double level)
{
    if (level == _speakLevel)
        return;
    _speakLevel = level;
    emit levelsChanged();
}

void BrainScreenState::setShown(bool shown)
{
    if (shown == _shown)
        return;
    _shown = shown;
    runTimers();
    emit shownChanged();
}

// Brings the timers in line with _shown and may be called at any time: a timer that already runs
// is left alone, so its interval does not start over. A question still open when the screen
// returns gets its thinking timer back.
void BrainScreenState::runTimers()
{
    if (!_shown) {
        _fireTimer.stop();
        _reloadTimer.stop();
        _thinkTimer.stop();
        return;
    }
    if (!_fireTimer.isActive())
        _fireTimer.start(_fireTik);
    if (!_reloadTimer.isActive())
        _reloadTimer.start(_reloadTik);
    if (_thinking && !_thinkTimer.isActive())
        _thinkTimer.start(_thinkTik);
}

int BrainScreenState::selected() const
{
    // _selected may outlast the map it was made on, so the range is checked at each reading: 12 on
    // a map of 10 nodes counts as no selection, -1.
    return _selected >= 0 && std::size_t(_selected) < _nodes.size() ? _selected : -1;
}

QVariantMap BrainScreenState::card() const
{
    const int i = selected();
    if (i < 0)
        return {};
    const GraphNode &node = _nodes[std::size_t(i)];
    return {{QStringLiteral("index"), i},
            {QStringLiteral("label"), cut(node.label, labelShown)},
            {QStringLiteral("desc"), cut(node.desc, descShown)},
            {QStringLiteral("fullDesc"), node.desc},
            {QStringLiteral("color"), QColor::fromRgba(node.color)}};
}

void BrainScreenState::setInput(const QString &text)
{
    if (text == _input)
        return;
    _input = text;
    emit inputChanged();
}

void BrainScreenState::say(QString text, bool fromUser)
{
    _msgs.append({fromUser, std::move(text)});
}

void BrainScreenState::notify()
{
    emit changed();
    // The selection is compared as selected() gives it, so a map that became too small for the old
    // index also sends selectionChanged. It is read after changed(), so a slot that changed the
    // selection and notified has already updated _shownSelection and the signal is not sent twice.
    const int now = selected();
    if (now != _shownSelection) {
        _shownSelection = now;
        emit selectionChanged();
    }
}

void BrainScreenState::setLive(bool live)
{
    if (live == _live)
        return;
    _live = live;
    notify();
}

// --- settings ----------------------------------------------------------------------------------

void BrainScreenState::setCfg(double Cfg::*field, double value)
{
    // NaN and infinity are refused, as they would spread through the layout's sums and the hit
    // test of _onTap. A new force moves nothing by itself: a layout works on a copy of the
    // settings taken when it starts.
    if (!std::isfinite(value) || _cfg.*field == value)
        return;
    _cfg.*field = value;
    emit cfgChanged();
}

void BrainScreenState::setCfgSwitch(bool Cfg::*field, bool on)
{
    if (_cfg.*field == on)
        return;
    _cfg.*field = on;
    emit cfgChanged();
}

void BrainScreenState::setNodeSize(double v) { setCfg(&Cfg::nodeSize, v); }
void BrainScreenState::setLinkThickness(double v) { setCfg(&Cfg::linkThickness, v); }
void BrainScreenState::setCentralForce(double v) { setCfg(&Cfg::centralForce, v); }
void BrainScreenState::setRepulsion(double v) { setCfg(&Cfg::repulsion, v); }
void BrainScreenState::setLinkDistance(double v) { setCfg(&Cfg::linkDistance, v); }
void BrainScreenState::setLinkForce(double v) { setCfg(&Cfg::linkForce, v); }
void BrainScreenState::setLabels(bool on) { setCfgSwitch(&Cfg::labels, on); }
void BrainScreenState::setRing(bool on) { setCfgSwitch(&Cfg::ring, on); }
void BrainScreenState::setPulses(bool on) { setCfgSwitch(&Cfg::pulses, on); }

// --- frames, pulses and taps -------------------------------------------------------------------

void BrainScreenState::frame()
{
    const qint64 now = Clock::current().nowMs();
    // A negative _epoch marks the first frame, from which beat and spin are counted. The load is
    // posted to the event loop, so it does not begin inside the drawing of this frame.
    if (_epoch < 0) {
        _epoch = now;
        _stepAt = double(now);
        QTimer::singleShot(0, this, [this] { startDetached(_loadRealGraph(false)); });
    }
    const double t = double(std::max<qint64>(0, now - _epoch));
    // A triangle wave: way runs from 0 up to 2 over two beats and its second half is folded back,
    // so 0.5 and 1.5 both give a beat of 0.5. The time is held at 0 or more in case the clock is
    // set back.
    const double way = std::fmod(t, 2 * beatMs) / beatMs;
    const double beat = way <= 1 ? way : 2 - way;
    _spin = std::fmod(t, spinMs) / spinMs;
    if (beat != _beat) {
        _beat = beat;
        emit beatChanged();
    }
    // The step's speeds and fades are per frame of a 60-a-second display: a frame drawn later runs
    // the steps of the time that went, at least one; a long pause (the screen was hidden) is not
    // made up.
    const double owed = (double(now) - _stepAt) * stepsPerSecond / 1000;
    const int steps = int(std::clamp(std::floor(owed), 1.0, double(maxStepsAFrame)));
    // The mark moves by the time of the steps run, so the rest carries over: at 60 steps a second,
    // 33 ms owes 1.98 steps, one runs and about 16 ms stay owed. It is held at now, as the one
    // step that always runs may not have been due yet. Past maxStepsAFrame the mark jumps to now
    // and the backlog is dropped.
    _stepAt = owed > maxStepsAFrame ? double(now) : std::min(_stepAt + steps * 1000.0 / stepsPerSecond, double(now));
    for (int i = 0; i < steps; ++i)
        _step();
}

// Draws a position below count. The count must be at least 1, since count - 1 is unsigned and
// would wrap at 0; callers test for an empty list first. A draw of 0.99 over 7 entries gives 6.
int BrainScreenState::pick(std::size_t count)
{
    const double draw = std::floor(_rng() * double(count));
    return int(std::clamp(draw, 0.0, double(count - 1)));
}

bool BrainScreenState::addPulse(const Pulse &pulse)
{
    // At the cap the pulse is dropped and not queued; the result tells the caller.
    if (_inFlight.size() >= maxInFlight)
        return false;
    _inFlight.push_back(pulse);
    return true;
}

void BrainScreenState::_step()
{
    const std::size_t n = _nodes.size();
    // Walked from the last pulse back to the first; arrived pulses go, relayed ones are added
    // after the walk (each relay takes the place of an arrived pulse, so the count never grows).
    std::vector<char> gone(_inFlight.size(), 0);
    std::vector<Pulse> relayed;
    for (std::size_t i = _inFlight.size(); i-- > 0;) {
        Pulse &pulse = _inFlight[i];
        // Pulses stay in flight when the map is replaced, so one may point past the end of a
        // smaller map. It is dropped here, before its ends are used as positions.
        if (pulse.from < 0 || pulse.to < 0 || std::size_t(pulse.from) >= n || std::size_t(pulse.to) >= n) {
            gone[i] = 1;
            continue;
        }
        pulse.progress += pulse.speed;
        if (pulse.progress < 1)
            continue;
        GraphNode &target = _nodes[std::size_t(pulse.to)];
        // A node that still glows at 0.3 or more swallows the pulse without passing it on, which
        // keeps activity from circling in a dense map. From 0.9, at 0.007 a step, a node takes 86
        // steps to fall below 0.3.
        if (target.glow < 0.3) {
            target.glow = 0.9;
            std::vector<int> onward;
            for (const int j : _adj[std::size_t(pulse.to)]) {
                if (j != pulse.from)
                    onward.push_back(j);
            }
            // A relay happens about half the time and not back along the way the pulse came; a
            // node with no other neighbour ends it. The draw is made only when there is somewhere
            // to go.
            if (!onward.empty() && _rng() > 0.5) {
                const int to = onward[std::size_t(pick(onward.size()))];
                const double speed = _rng() * 0.01 + 0.011;
                // Set aside rather than pushed into _inFlight, because `pulse` refers into that
                // vector and growing it could leave the reference dangling. The relay starts at 0
                // and first moves in the next step.
                relayed.push_back({pulse.to, to, 0, target.color, speed});
            }
        }
        gone[i] = 1;
    }
    // The list is rebuilt only when a pulse has gone, so most of the work is spared in steps
    // without arrivals.
    if (!relayed.empty() || std::find(gone.begin(), gone.end(), 1) != gone.end()) {
        std::vector<Pulse> kept;
        kept.reserve(_inFlight.size() + relayed.size());
        for (std::size_t i = 0; i < _inFlight.size(); ++i) {
            if (!gone[i])
                kept.push_back(_inFlight[i]);
        }
        kept.insert(kept.end(), relayed.begin(), relayed.end());
        _inFlight = std::move(kept);
    }
    for (GraphNode &node : _nodes) {
        if (node.glow > 0)
            node.glow = std::clamp(node.glow - 0.007, 0.0, 1.0);
    }
}

// Lights a node fully and sends a pulse to each neighbour until maxInFlight is reached. Speeds run
// from 0.009 up to 0.022 a step, so pulses fired together arrive between 46 and 112 steps later.
// _adj must match _nodes here, as it is indexed without a check of its own.
void BrainScreenState::_fireNode(int i)
{
    if (i < 0 || std::size_t(i) >= _nodes.size())
        return;
    ++_fires;
    GraphNode &node = _nodes[std::size_t(i)];
    node.glow = 1;
    for (const int j : _adj[std::size_t(i)]) {
        if (_inFlight.size() >= maxInFlight)
            break;
        addPulse({i, j, 0, node.color, _rng() * 0.013 + 0.009});
    }
}

void BrainScreenState::_autoFire(int count)
{
    if (_nodes.empty())
        return;
    // Nodes with a radius of 8 or more are preferred; a map without them draws from all its nodes.
    // Each draw is separate, so one node can fire twice in a call.
    std::vector<int> candidates;
    for (const GraphNode &node : _nodes) {
        if (node.r >= 8)
            candidates.push_back(node.index);
    }
    if (candidates.empty()) {
        for (const GraphNode &node : _nodes)
            candidates.push_back(node.index);
    }
    for (int c = 0; c < count; ++c)
        _fireNode(candidates[std::size_t(pick(candidates.size()))]);
}

void BrainScreenState::_pulseLabel(const QString &text)
{
    const QString wanted = text.toLower();
    for (const GraphNode &node : _nodes) {
        // The first match in node order wins, whatever the case of the letters. An empty text is
        // contained in every label and so fires the first node.
        if (node.label.toLower().contains(wanted)) {
            _fireNode(node.index);
            // The second firing sends another pulse along each edge, at a speed of its own, as far
            // as the cap allows.
            _fireNode(node.index);
            return;
        }
    }
}

QPointF BrainScreenState::_tw(QPointF p) const
{
    return qm::_tw(p, _area, _pan, _scale);
}

void BrainScreenState::_onTap(QPointF p)
{
    const QPointF q = _tw(p);
    for (const GraphNode &node : _nodes) {
        // The reach is divided by the zoom because the distance is in graph units, so it stays the
        // same size on the screen: radius 4 at node size 1 reaches 14 units at zoom 1 and 7 at
        // zoom 2. Where nodes overlap, the first in the list takes the tap.
        if (std::hypot(node.x - q.x(), node.y - q.y()) < (node.r * _cfg.nodeSize + 10) / _scale) {
            // A tap on the selected node clears the selection, and only a newly selected node
            // fires.
            _selected = _selected == node.index ? -1 : node.index;
            if (_selected == node.index)
                _fireNode(node.index);
            notify();
            return;
        }
    }
    _selected = -1;
    notify();
}

namespace {

// Entries that do not convert to a rectangle are left out, so they cover nothing.
QList<QRectF> rectsOf(const QVariantList &covered)
{
    QList<QRectF> rects;
    for (const QVariant &r : covered)
        if (r.canConvert<QRectF>())
            rects << r.toRectF();
    return rects;
}

} // namespace

QPointF BrainScreenState::placeClear(const QRectF &want, const QVariantList &covered, const QRectF &room) const
{
    return clearPlace(want, rectsOf(covered), room);
}

QRectF BrainScreenState::roomClear(const QRectF &want, const QVariantList &covered, const QRectF &room,
                                   double least) const
{
    return clearRoom(want, rectsOf(covered), room, least);
}

QRectF BrainScreenState::stretchClear(const QRectF &band, const QVariantList &covered, double least) const
{
    return clearStretch(band, rectsOf(covered), least);
}

// Shortens to at most `most` UTF-16 units with the ellipsis counted in: a limit of 10 keeps 9 and
// adds one. If the ninth is the first half of a pair, 8 are kept.
QString BrainScreenState::cut(const QString &text, qsizetype most)
{
    if (text.size() <= most)
        return text;
    qsizetype keep = std::max<qsizetype>(0, most - 1);
    // Never half a surrogate pair.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

QString BrainScreenState::askText(const GraphNode &node)
{
    // Trimmed after the cut, so a description of nothing but spaces leaves out the brackets
    // altogether.
    const QString desc = cut(node.desc, descShown).trimmed();
    return QStringLiteral("Tell me about ") + cut(node.label, labelShown)
        + (desc.isEmpty() ? QString() : QStringLiteral(" (") + desc + QStringLiteral(")"))
        + QStringLiteral(". What is it, how does it connect to the rest, and is anything wrong with it?");
}

void BrainScreenState::_askAbout(int i)
{
    if (i < 0 || std::size_t(i) >= _nodes.size())
        return;
    // _send takes its text from the input, so the question must be set first. While another answer
    // is awaited _send returns at once and the question stays in the input. An index of -1, for no
    // selection, has already ended above.
    setInput(askText(_nodes[std::size_t(i)]));
    _chatOpen = true;
    notify();
    startDetached(_send());
}

void BrainScreenState::inputStream(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || _thinking)
        return;
    setInput(trimmed);
    startDetached(_send());
}

void BrainScreenState::pulseStream(const QString &text)
{
    _pulseLabel(text);
}

// --- view --------------------------------------------------------------------------------------

void BrainScreenState::setArea(QSizeF size)
{
    _area = size;
    fitWhenLaidOut();
}

// Called both when a map is put in place and when the area changes, since either can come first:
// the fit waits until there is a new map and a size. The flag is cleared before the fit is posted,
// so further calls do not post another, and the fit uses the area as it is when it runs.
void BrainScreenState::fitWhenLaidOut()
{
    if (!_needsFit || _area.width() <= 0 || _area.height() <= 0)
        return;
    _needsFit = false;
    // After the frame of that layout, as the view has settled.
    QTimer::singleShot(0, this, [this] { _fitToView(_area); });
}

void BrainScreenState::_fitToView(QSizeF size)
{
    const std::optional<ViewFit> fit = qm::_fitToView(_nodes, size);
    if (!fit)
        return;
    _scale = fit->scale;
    _pan = fit->pan;
    emit viewChanged();
}

void BrainScreenState::gestureStart(QPointF focal)
{
    _focal = focal;
    _startScale = _scale;
}

void BrainScreenState::gestureUpdate(QPointF focal, double scale)
{
    // The gesture's scale counts from its start, so it multiplies the zoom held by gestureStart:
    // from zoom 1, updates of 1.5 and 2 give 1.5 and 2, not 3. A scale that is zero, negative or
    // not finite leaves the zoom, while the pan still follows.
    if (std::isfinite(scale) && scale > 0)
        _scale = std::clamp(_startScale * scale, minScale, maxScale);
    // The pan adds only the way since the last update, so _focal must be moved on each time.
    _pan += focal - _focal;
    _focal = focal;
    emit viewChanged();
}

void BrainScreenState::zoomIn()
{
    _scale = std::clamp(_scale * zoomStep, minScale, maxScale);
    emit viewChanged();
}

void BrainScreenState::zoomOut()
{
    _scale = std::clamp(_scale / zoomStep, minScale, maxScale);
    emit viewChanged();
}

void BrainScreenState::fit()
{
    _fitToView(_area);
}

void BrainScreenState::toggleSettings()
{
    _settingsOpen = !_settingsOpen;
    notify();
}

void BrainScreenState::closeSettings()
{
    _settingsOpen = false;
    notify();
}

void BrainScreenState::toggleChat()
{
    _chatOpen = !_chatOpen;
    notify();
}

void BrainScreenState::closeChat()
{
    _chatOpen = false;
    notify();
}

void BrainScreenState::send()
{
    startDetached(_send());
}

void BrainScreenState::recalculate()
{
    startDetached(_resim());
}

void BrainScreenState::closeCard()
{
    _selected = -1;
    notify();
}

void BrainScreenState::saveDesc(const QString &text)
{
    const int i = selected();
    if (i < 0)
        return;
    _nodes[std::size_t(i)].desc = text;
    // The map is no longer the server's answer as it came: a reload of that answer brings it back.
    _kaartVinger.clear();
    notify();
}

void BrainScreenState::askAboutSelected()
{
    _askAbout(selected());
}

// --- the map: loading and layout ----------------------------------------------------------------

void BrainScreenState::_setMap(std::vector<GraphNode> nodes, std::vector<GraphEdge> edges)
{
    // This map was not made from a server answer, so no fingerprint may vouch for it; with one
    // left in place, a load could take the same answer as already shown.
    _kaartVinger.clear();
    _nodes = std::move(nodes);
    // Edges, pulses and the selection address nodes by position, so each index is written anew,
    // whatever the caller gave.
    for (std::size_t i = 0; i < _nodes.size(); ++i)
        _nodes[i].index = int(i);
    _edges = std::move(edges);
    _buildAdj();
    ++_generation;
    notify();
}

// Must follow each replacement of _nodes or _edges before anything fires or steps, as _step and
// _fireNode index _adj by node position.
void BrainScreenState::_buildAdj()
{
    _adj = qm::_buildAdj(_nodes.size(), _edges);
}

namespace {

// Runs the layout on the layout thread; none when it was stopped.
QCoro::Task<std::optional<std::vector<SimPoint>>> layOut(std::vector<SimPoint> points, std::vector<GraphEdge> edges,
                                                         Cfg cfg, std::shared_ptr<std::atomic<bool>> stop)
{
    // The work owns its points, edges and settings and shares only the stop flag, so the map may
    // change or go while it runs.
    auto work = [points = std::move(points), edges = std::move(edges), cfg, stop]() mutable {
        return _sim(std::move(points), edges, cfg, stop.get());
    };
    QFuture<std::optional<std::vector<SimPoint>>> running = QtConcurrent::run(&layoutPool(), std::move(work));
    std::optional<std::vector<SimPoint>> result = co_await running;
    co_return result;
}

QString grewText(std::int64_t growth, std::size_t count)
{
    return QStringLiteral("De kaart groeide — +%1 onderdeel%2, nu %3 knopen.")
        .arg(growth)
        .arg(growth == 1 ? QString() : QStringLiteral("en"))
        .arg(count);
}

QString loadedText(std::size_t nodes, std::size_t edges)
{
    return QStringLiteral("Systeemkaart geladen — %1 onderdelen, %2 verbindingen.").arg(nodes).arg(edges);
}

QString tooLargeText(const GraphCounts &counts, int maxNodes, int maxEdges)
{
    return QStringLiteral("Systeemkaart te groot — %1 onderdelen en %2 verbindingen, de grens is %3 onderdelen en "
                          "%4 verbindingen. De kaart blijft zoals hij was.")
        .arg(counts.nodes)
        .arg(counts.edges)
        .arg(maxNodes)
        .arg(maxEdges);
}

} // namespace

// Wraps loadGraph so that each ending, a failure too, lowers the running count and sends
// loadEnded, as long as the object lives. The first load to end sets _answered, whether or not it
// brought a map.
QCoro::Task<void> BrainScreenState::_loadRealGraph(bool onlyIfGrown)
{
    QPointer<BrainScreenState> self(this);
    ++_loadsRunning;
    try {
        co_await loadGraph(onlyIfGrown);
    } catch (...) {
    }
    if (!self)
        co_return;
    --_loadsRunning;
    if (!_answered) {
        _answered = true;
        notify();
    }
    emit loadEnded();
}

QCoro::Task<void> BrainScreenState::loadGraph(bool onlyIfGrown)
{
    QPointer<BrainScreenState> self(this);
    std::shared_ptr<ApiService> service = api();
    if (!service) {
        setLive(false);
        co_return;
    }
    // The caps are held while the answer is read: a map past them is not built, only counted.
    const Config config = Config::current();
    const std::size_t maxNodes = std::size_t(std::max(0, config.brainMaxNodes));
    const std::size_t maxEdges = std::size_t(std::max(0, config.brainMaxEdges));
    // The answer read last changes nothing on a reload that only takes a grown map; on a load, the
    // answer the map in hand was made of.
    const QByteArray vorige = onlyIfGrown ? _gelezenVinger : _kaartVinger;
    ApiService::Kaart answer;
    try {
        ApiService::Kaart read = co_await service->getChainGraph(maxNodes, maxEdges, vorige);
        answer = std::move(read);
    } catch (...) {
        if (self)
            setLive(false);
        co_return;
    }
    if (!self)
        co_return;
    // The same bytes again: nothing to read or lay out, and the map is as live as they made it.
    if (answer.zoalsVorige) {
        // On a reload the fingerprint is that of the last answer read, which may have had too few
        // nodes to count as live, so _gelezenLive decides. On a load it belongs to the map in
        // hand.
        if (!onlyIfGrown || _gelezenLive)
            setLive(true);
        co_return;
    }
    // Copied out before the answer is moved into the worker's lambda.
    const QByteArray vinger = answer.vinger;

    // Counted and read into nodes and edges off the screen's thread too, where the document also
    // goes: a map of megabytes takes its time to take apart.
    struct Gelezen {
        GraphCounts counts;
        std::optional<GraphDocument> graph;
        bool fout = false;
    };
    auto lees = [kaart = std::move(answer), maxNodes, maxEdges]() mutable {
        Gelezen uit;
        try {
            uit.counts = kaart.teGroot ? GraphCounts{kaart.nodes, kaart.edges} : graphCounts(kaart.document);
            // The graph is built only with at least 3 nodes and within both caps. The checks after
            // the await return in the other cases, which is what makes reading the optional there
            // valid.
            if (uit.counts.nodes >= 3 && uit.counts.nodes <= maxNodes && uit.counts.edges <= maxEdges)
                uit.graph = readGraph(kaart.document);
        } catch (...) {
            // A failure becomes a flag, so the lambda hands back a plain result and the screen's
            // thread chooses what to do with it.
            uit.fout = true;
        }
        // Swapping into a temporary frees the document here on the worker, instead of later
        // wherever the lambda is destroyed.
        nlohmann::ordered_json().swap(kaart.document);
        return uit;
    };
    Gelezen gelezen = co_await QtConcurrent::run(std::move(lees));
    if (!self)
        co_return;
    if (gelezen.fout) {
        setLive(false);
        co_return;
    }
    GraphDocument graph;
    std::int64_t growth = 0;
    const GraphCounts counts = gelezen.counts;
    // Noted even when the answer is not taken, so a reload that gets the same bytes can stop
    // early. Fewer than 3 nodes is no map: the one shown and the live flag stay as they are.
    _gelezenVinger = vinger;
    _gelezenLive = counts.nodes >= 3;
    if (counts.nodes < 3)
        co_return;
    setLive(true);
    // Both counts are made signed first, so a shrunken map gives a negative number: 40 against 50
    // is -10.
    growth = std::int64_t(counts.nodes) - std::int64_t(_nodes.size());
    // Only an equal node count ends a reload. A smaller map goes on and replaces the one shown,
    // and so does a larger one.
    if (onlyIfGrown && growth == 0)
        co_return;
    if (counts.nodes > maxNodes || counts.edges > maxEdges) {
        // The refusal is said once for each new pair of counts, so the reload timer does not fill
        // the chat with it.
        if (counts.nodes != _refused.nodes || counts.edges != _refused.edges) {
            _refused = counts;
            say(tooLargeText(counts, config.brainMaxNodes, config.brainMaxEdges));
            notify();
        }
        // Refused once, these bytes need not be read again to be refused.
        _kaartVinger = vinger;
        co_return;
    }
    graph = std::move(*gelezen.graph);

    if (!graph.grouped) {
        // A newer load's layout replaces the one still running.
        if (_loadLayout)
            _loadLayout->store(true);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        _loadLayout = stop;
        std::vector<SimPoint> points = simPoints(graph.nodes);
        // A QCoro task starts when it is called, so the run is already queued when layoutStarted
        // goes out. The edges are copied, as the graph still needs its own below.
        QCoro::Task<std::optional<std::vector<SimPoint>>> running = layOut(std::move(points), graph.edges, _cfg, stop);
        emit layoutStarted();
        std::optional<std::vector<SimPoint>> laidOut = co_await std::move(running);
        if (!self)
            co_return;
        // A newer load may have put its own flag here during the wait; clearing that one would
        // leave its layout impossible to stop.
        if (_loadLayout == stop)
            _loadLayout.reset();
        // Sent for a stopped run too, so each layoutStarted gets its end while the object lives.
        emit layoutEnded();
        if (!laidOut)
            co_return;
        applySimPoints(graph.nodes, *laidOut);
    }

    const std::size_t nodeCount = graph.nodes.size();
    // There is no await from here to the end, so no frame or timer can meet new nodes with old
    // neighbour lists. The raised generation tells a running _resim that its points belong to
    // another map.
    _nodes = std::move(graph.nodes);
    _edges = std::move(graph.edges);
    _kaartVinger = vinger;
    _buildAdj();
    ++_generation;
    _needsFit = true;
    say(onlyIfGrown && growth > 0 ? grewText(growth, nodeCount) : loadedText(nodeCount, _edges.size()));
    notify();
    fitWhenLaidOut();
}

QCoro::Task<void> BrainScreenState::_resim()
{
    QPointer<BrainScreenState> self(this);
    _recalculating = true;
    notify();
    if (_resimLayout)
        _resimLayout->store(true);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    _resimLayout = stop;
    // Remembered to tell afterwards whether the map is still the one these points came from; a
    // replaced map may have another number of nodes.
    const std::uint64_t generation = _generation;
    std::vector<SimPoint> points = simPoints(_nodes);
    QCoro::Task<std::optional<std::vector<SimPoint>>> running = layOut(std::move(points), _edges, _cfg, stop);
    emit layoutStarted();
    std::optional<std::vector<SimPoint>> laidOut = co_await std::move(running);
    if (!self)
        co_return;
    emit layoutEnded();
    // A newer run took over: it ends the overlay.
    if (_resimLayout != stop)
        co_return;
    _resimLayout.reset();
    // A load that replaced the map meanwhile keeps its own layout.
    if (laidOut && generation == _generation)
        applySimPoints(_nodes, *laidOut);
    _recalculating = false;
    notify();
    _fitToView(_area);
}

// --- chat ----------------------------------------------------------------------------------------

ChatAnswer BrainScreenState::readChatAnswer(const J &answer, std::size_t nodeCount)
{
    ChatAnswer out;
    const auto member = [&answer](const char *key) -> const J * {
        if (!answer.is_object())
            return nullptr;
        const auto it = answer.find(key);
        // An absent member, a null one and an answer that is not an object all give nullptr, so
        // the reply falls through from "response" to "error" to the fixed text.
        return it == answer.end() || it->is_null() ? nullptr : &*it;
    };
    if (const J *response = member("response"))
        out.reply = ApiService::jsonTekst(*response);
    else if (const J *error = member("error"))
        out.reply = ApiService::jsonTekst(*error);
    else
        out.reply = QStringLiteral("No response");
    if (const J *recalled = member("memory_nodes")) {
        // The exception ends in the catch of _send, so the chat shows the link error in place of
        // the reply.
        if (!recalled->is_array())
            throw FormatError(QStringLiteral("the brain's \"memory_nodes\" is not a list"));
        for (const J &entry : *recalled) {
            // A number that is not finite or does not fit counts as -1, like any other entry.
            const std::int64_t position = entry.is_number() ? heelGetalVan(entry).value_or(-1) : -1;
            // Positions outside the map are left out: with 5 nodes, 4 stays and 5 goes. Duplicates
            // stay, and such a node fires once for each mention.
            if (position >= 0 && std::uint64_t(position) < nodeCount)
                out.recalled.push_back(int(position));
        }
    }
    return out;
}

QCoro::Task<void> BrainScreenState::_send()
{
    const QString text = _input.trimmed();
    // One question at a time: _thinking is raised before the first await, so a second call returns
    // here and leaves its text in the input.
    if (text.isEmpty() || _thinking)
        co_return;
    QPointer<BrainScreenState> self(this);
    setInput(QString());
    say(text, true);
    _thinking = true;
    notify();
    emit userText(text);
    // A slot of userText may have destroyed this object, so the pointer is tested although nothing
    // was awaited.
    if (!self)
        co_return;
    _autoFire(7);
    _sb();
    _startThinking();

    try {
        QString answerText;
        std::vector<int> recalled;
        if (onCommand) {
            // The copy lives in the coroutine's frame, so the function and what it captured last
            // through the wait even if onCommand is replaced.
            const std::function<QCoro::Task<QString>(QString)> command = onCommand;
            QCoro::Task<QString> asked = command(text);
            QString answered = co_await std::move(asked);
            if (!self)
                co_return;
            answerText = answered;
        } else if (std::shared_ptr<ApiService> service = api()) {
            J answer = co_await service->chatGraph(text);
            if (!self)
                co_return;
            // The node count is read after the wait, so the positions fit the map as it is now.
            // Nothing is awaited between here and their use below, which is why _nodes can be
            // indexed there without another check.
            ChatAnswer read = readChatAnswer(answer, _nodes.size());
            answerText = read.reply;
            recalled = std::move(read.recalled);
        } else {
            // No network service to ask: what the brain chat gives for a link it cannot reach.
            answerText = linkErrorText;
        }
        _autoFire(10);
        QStringList named;
        for (std::size_t k = 0; k < recalled.size(); ++k) {
            _fireNode(recalled[k]);
            // Every recalled node fires, but only the first four can be named; one without a label
            // among them makes the list shorter and is not replaced by a later one.
            if (k < 4 && !_nodes[std::size_t(recalled[k])].label.isEmpty())
                named << cut(_nodes[std::size_t(recalled[k])].label, labelShown);
        }
        if (!named.isEmpty())
            say(QStringLiteral("↳ recalled: ") + named.join(QStringLiteral(" · ")));
        say(answerText);
        _thinking = false;
        notify();
        emit reply(answerText);
    } catch (...) {
        if (!self)
            co_return;
        say(linkErrorText);
        _thinking = false;
        notify();
    }
    if (!self)
        co_return;
    _stopThinking();
    _sb();
}

void BrainScreenState::_startThinking()
{
    _thinkTimer.stop();
    // On a hidden screen the timer stays off; runTimers starts it when the screen is shown and the
    // answer is still awaited.
    if (_shown)
        _thinkTimer.start(_thinkTik);
}

void BrainScreenState::_stopThinking()
{
    _thinkTimer.stop();
}

void BrainScreenState::_sb()
{
    // With this object as the timer's context, the signal is dropped if the state goes before the
    // delay is over.
    QTimer::singleShot(_scrollDelay, this, [this] { emit scrollToEnd(); });
}

} // namespace qm
