#include "desktop_shell_state.h"

#include "desktop_panels.h"

#include "app/orvane_provider.h"
#include "base/async.h"
#include "brain_screen_state.h"
#include "platform/app_folder.h"
#include "platform/clock.h"
#include "services/api_service.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qm {

DesktopShellState::DesktopShellState(QObject *parent) : DesktopShellState(DesktopShellTimes{}, parent) {}

DesktopShellState::DesktopShellState(DesktopShellTimes times, QObject *parent) : QObject(parent), _times(times)
{
    _arrangeTimer.setInterval(_times.arrange);
    connect(&_arrangeTimer, &QTimer::timeout, this, &DesktopShellState::_repackGrid);
    _focusTimer.setSingleShot(true);
    _focusTimer.setInterval(_times.focus);
    connect(&_focusTimer, &QTimer::timeout, this, [this] {
        if (!_shown)
            return;
        _focused.clear();
        emitChanged();
    });
    _speechTimer.setSingleShot(true);
    _speechTimer.setInterval(_times.speech);
    connect(&_speechTimer, &QTimer::timeout, this, [this] {
        if (!_shown)
            return;
        _speechUser.clear();
        _speechReply.clear();
        emitChanged();
    });
    _speakTimer.setSingleShot(true);
    connect(&_speakTimer, &QTimer::timeout, this, [this] {
        if (!_shown)
            return;
        _pcSpeaking = false;
        emitChanged();
    });
    _reopenTimer.setSingleShot(true);
    _reopenTimer.setInterval(_times.reopen);
    connect(&_reopenTimer, &QTimer::timeout, this, &DesktopShellState::reopenNow);
    _pollTimer.setInterval(_times.poll);
    connect(&_pollTimer, &QTimer::timeout, this, [this] { startDetached(_pollHeard()); });
}

DesktopShellState::~DesktopShellState()
{
    // The brain screen may outlive the shell for a moment: it must not call back into it.
    if (_brain)
        _brain->onCommand = nullptr;
}

QObject *DesktopShellState::root() const
{
    return _root;
}

void DesktopShellState::setRoot(QObject *root)
{
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    if (provider == _root)
        return;
    _root = provider;
    emit rootChanged();
}

std::shared_ptr<ApiService> DesktopShellState::api() const
{
    return _root ? _root->api() : nullptr;
}

QObject *DesktopShellState::brain() const
{
    return _brain;
}

void DesktopShellState::setBrain(QObject *brain)
{
    auto *state = qobject_cast<BrainScreenState *>(brain);
    if (state == _brain)
        return;
    if (_brain)
        _brain->onCommand = nullptr;
    _brain = state;
    if (_brain) {
        QPointer<DesktopShellState> self(this);
        _brain->onCommand = [self](QString text) -> QCoro::Task<QString> {
            if (!self)
                throw std::runtime_error("the desktop shell has gone");
            return self->_command(std::move(text));
        };
    }
    emit brainChanged();
}

void DesktopShellState::emitChanged()
{
    refreshWindows();
    emit changed();
}

void DesktopShellState::refreshWindows()
{
    std::vector<PlacedWindow> focus;
    std::vector<PlacedWindow> dock;
    std::vector<PlacedWindow> floating;
    for (PlacedWindow &w : _panels())
        (w.slot == u"focus" ? focus : w.slot == u"dock" ? dock : floating).push_back(std::move(w));
    noteHeadersBelow();
    _focusSlot.set(focus);
    _dock.set(dock);
    _floating.set(floating);
}

void DesktopShellState::setShown(bool shown)
{
    if (_shown == shown)
        return;
    _shown = shown;
    emitChanged();
}

bool DesktopShellState::timerRunning(const QString &name) const
{
    if (name == u"arrange")
        return _arrangeTimer.isActive();
    if (name == u"focus")
        return _focusTimer.isActive();
    if (name == u"speech")
        return _speechTimer.isActive();
    if (name == u"speak")
        return _speakTimer.isActive();
    if (name == u"reopen")
        return _reopenTimer.isActive();
    if (name == u"poll")
        return _pollTimer.isActive();
    return false;
}

const PDef &DesktopShellState::_def(const QString &id)
{
    const PDef *def = findPanel(id);
    Q_ASSERT(def);
    return def ? *def : kPanels().front();
}

QString DesktopShellState::_layoutFile()
{
    return AppFolder::hudLayoutFile();
}

std::vector<PlacedWindow> DesktopShellState::_panels() const
{
    PanelPlacementInput in;
    in.open = _open;
    in.pos = _pos;
    in.size = _size;
    in.pinned = _pinned;
    in.collapsed = _collapsed;
    in.focused = _focused;
    in.overview = _overview;
    in.cut = _cuts;
    return placePanels(in, _lastSize);
}

QVariantList DesktopShellState::windows() const
{
    QVariantList out;
    for (const PlacedWindow &w : _panels())
        out.push_back(QVariantMap{{u"key"_qs, w.key},
                                  {u"id"_qs, w.id},
                                  {u"slot"_qs, w.slot},
                                  {u"x"_qs, w.at.x()},
                                  {u"y"_qs, w.at.y()},
                                  {u"width"_qs, w.width},
                                  {u"maxHeight"_qs, w.maxHeight},
                                  {u"focused"_qs, w.focused},
                                  {u"tile"_qs, w.tile},
                                  {u"pinned"_qs, w.pinned},
                                  {u"collapsed"_qs, w.collapsed},
                                  {u"z"_qs, _open.indexOf(w.id)}});
    return out;
}

namespace {

QVariantMap panelRow(const PDef &def)
{
    return QVariantMap{{u"id"_qs, def.id},
                                  {u"title"_qs, def.title},
                                  {u"icon"_qs, def.icon},
                                  {u"accent"_qs, QColor::fromRgba(def.accent)},
                                  {u"body"_qs, def.body},
                                  {u"rows"_qs, def.rows},
                                  {u"tileBody"_qs, def.tileBody.isEmpty() ? def.body : def.tileBody},
                                  {u"tileRows"_qs, def.tileBody.isEmpty() ? def.rows : def.tileRows},
                                  {u"wide"_qs, def.wide},
                                  {u"scrolls"_qs, def.scrolls}};
}

} // namespace

QVariantList DesktopShellState::panels() const
{
    QVariantList out;
    for (const PDef &def : kPanels())
        out.push_back(panelRow(def));
    return out;
}

QVariantMap DesktopShellState::panelDef(const QString &id) const
{
    const PDef *def = findPanel(id);
    return def ? panelRow(*def) : QVariantMap();
}

void DesktopShellState::start()
{
    if (_started)
        return;
    _started = true;
    _shown = true;
    _loadLayout();
    emitChanged();
    _pollTimer.start();
}

void DesktopShellState::stop()
{
    _shown = false;
    _arrangeTimer.stop();
    _focusTimer.stop();
    _pollTimer.stop();
    _speechTimer.stop();
    _speakTimer.stop();
    _reopenTimer.stop();
    _afterFrame.clear();
}

void DesktopShellState::afterFrame(void (DesktopShellState::*step)())
{
    if (std::find(_afterFrame.begin(), _afterFrame.end(), step) == _afterFrame.end())
        _afterFrame.push_back(step);
}

void DesktopShellState::frameDrawn()
{
    if (!_shown)
        return;
    if (!_framed) {
        _framed = true;
        if (!_reopen.isEmpty())
            _reopenTimer.start();
    }
    const auto steps = std::exchange(_afterFrame, {});
    for (auto step : steps)
        (this->*step)();
}

void DesktopShellState::reopenNow()
{
    if (!_shown)
        return;
    for (const QString &id : std::exchange(_reopen, {}))
        if (!_open.contains(id))
            _open.push_back(id);
    // The arrangement packs the tiles again as they are laid out; other windows are kept clear of
    // each other at once by what is known of them, and once more when every one has its height.
    if (std::exchange(_rearrange, false) && _overview && !_open.isEmpty()) {
        _arranged = true;
        _arrangeTimer.start();
        afterFrame(&DesktopShellState::_repackGrid);
    }
    keepPanelsInView(KeepFor::TheWindows);
    _reopenPending = !_arranged && !_open.isEmpty();
    emitChanged();
}

void DesktopShellState::settleHeaders()
{
    if (!_shown || _arranged)
        return;
    // The panels the layout file reopened are placed once all of them have their heights, rather
    // than once for each as it comes.
    if (_reopenPending) {
        for (const QString &id : _open)
            if (_pos.contains(id) && !_heights.contains(id))
                return;
        _reopenPending = false;
    }
    if (keepPanelsInView(KeepFor::TheWindows))
        emitChanged();
}

void DesktopShellState::setArea(double width, double height)
{
    const QSizeF size(width, height);
    if (size == _lastSize || width <= 0 || height <= 0)
        return;
    const bool resized = !_lastSize.isEmpty();
    _lastSize = size;
    // A window made smaller keeps every title bar on it; the arrangement packs its tiles anew.
    if (_clampPending || !_arranged)
        keepPanelsInView(resized ? KeepFor::AResize : KeepFor::TheWindows);
    if (_arranged)
        afterFrame(&DesktopShellState::_repackGrid);
    emitChanged();
}

bool DesktopShellState::keepPanelsInView(KeepFor why)
{
    _clampPending = false;
    if (_lastSize.isEmpty())
        return false;
    const PanelPoints posBefore = _pos;
    const PanelSizes sizeBefore = _size;
    const QStringList openBefore = _open;
    // A new size: the windows a smaller one pushed start again from where the user put them.
    if (why == KeepFor::AResize)
        putWanted(_pos, _size);
    const PanelPoints homes = _pos;
    const PanelSizes homeSizes = _size;
    // A layout saved on a larger screen, a window made smaller: every panel as wide as the area has
    // room for, and one whose header is not on it comes back with at least its minimum size in view.
    const double room = std::max(kMinPanelWidth, _lastSize.width() - 72);
    for (auto it = _pos.begin(); it != _pos.end(); ++it) {
        if (auto sized = _size.find(it.key()); sized != _size.end() && sized->width() > room)
            sized->setWidth(room);
        else if (sized == _size.end() && kFloatWidth > room)
            _size.insert(it.key(), QSizeF(room, kFloatHeight));
        const double width = _size.value(it.key(), QSizeF(kFloatWidth, kFloatHeight)).width();
        if (!headerInView(*it, width, _lastSize))
            *it = keepInView(*it, QSizeF(width, kMinPanelHeight), _lastSize);
    }
    // The panel being dragged and the arrangement's tiles are placed by the drag and the packer.
    if (!_arranged && _dragging.isEmpty()) {
        std::vector<StackedWindow> windows;
        std::vector<qsizetype> places;
        for (qsizetype i = 0; i < _open.size(); ++i)
            if (const auto at = _pos.constFind(_open[i]); at != _pos.cend()) {
                windows.push_back({_open[i], *at, shownSize(_open[i])});
                places.push_back(i);
            }
        const std::vector<StackedWindow> kept = keepHeadersClear(windows, _lastSize, _raised, headersBelow());
        for (std::size_t k = 0; k < kept.size(); ++k) {
            _open[places[k]] = kept[k].id;
            _pos.insert(kept[k].id, kept[k].at);
        }
    }
    if (why == KeepFor::AResize) {
        for (auto it = homes.cbegin(); it != homes.cend(); ++it) {
            if (it.key() != _dragging && _pos.value(it.key()) != *it)
                _wantedAt.insert(it.key(), *it);
            else
                _wantedAt.remove(it.key());
            const auto home = homeSizes.constFind(it.key());
            const QSizeF was = home != homeSizes.cend() ? *home : QSizeF();
            if (_size.value(it.key(), QSizeF()) != was)
                _wantedSize.insert(it.key(), was);
            else
                _wantedSize.remove(it.key());
        }
    }
    return _pos != posBefore || _size != sizeBefore || _open != openBefore;
}

void DesktopShellState::putWanted(PanelPoints &at, PanelSizes &sizes) const
{
    // The window being dragged stays under the pointer.
    for (auto it = _wantedAt.cbegin(); it != _wantedAt.cend(); ++it)
        if (it.key() != _dragging && at.contains(it.key()))
            at.insert(it.key(), *it);
    for (auto it = _wantedSize.cbegin(); it != _wantedSize.cend(); ++it)
        if (it.key() == _dragging || !at.contains(it.key()))
            continue;
        else if (it->isValid())
            sizes.insert(it.key(), *it);
        else
            sizes.remove(it.key());
}

void DesktopShellState::raise(const QString &id)
{
    if (!_pos.contains(id) || !_open.contains(id))
        return;
    _open.removeAll(id);
    _open.push_back(id);
    _raised = id;
}

bool DesktopShellState::underAnother(const QString &id) const
{
    const qsizetype index = _open.indexOf(id);
    if (index < 0 || !_pos.contains(id))
        return false;
    const QRectF window(_pos.value(id), shownSize(id));
    for (qsizetype k = index + 1; k < _open.size(); ++k)
        if (const auto at = _pos.constFind(_open[k]);
            at != _pos.cend() && QRectF(*at, shownSize(_open[k])).intersects(window))
            return true;
    return false;
}

QSizeF DesktopShellState::shownSize(const QString &id) const
{
    const QSizeF size = _size.value(id, QSizeF(kFloatWidth, kFloatHeight));
    const auto measured = _heights.constFind(id);
    return {size.width(), measured != _heights.cend() ? *measured : std::min(size.height(), kMinPanelHeight)};
}

void DesktopShellState::_measure(const QString &id, double height)
{
    if (!findPanel(id))
        return;
    if (height < 0) {
        _heights.remove(id);
        return;
    }
    const auto was = _heights.constFind(id);
    const bool changed = was == _heights.constEnd() || *was != height;
    _heights.insert(id, height);
    // A floating window that came or grew (its body came, its data) may now lie over a header
    // that was clear: the headers are kept clear after the frame that laid it out, whenever that is.
    if (_reopenPending || (changed && !_arranged && _pos.contains(id) && _open.contains(id)))
        afterFrame(&DesktopShellState::settleHeaders);
    // A tile measured late or grown (its body came or changed) is packed after the next frame,
    // instead of overlapping its neighbours until the timer's next pass.
    if (changed && _arranged && _open.contains(id))
        afterFrame(&DesktopShellState::_repackGrid);
}

void DesktopShellState::_dockHeader(const QString &id, double y, double width)
{
    if (!findPanel(id))
        return;
    const DockHeader header = width > 0 && std::isfinite(y + width) ? DockHeader{y, width} : DockHeader{};
    if (_dockHeaders.value(id) == header)
        return;
    _dockHeaders.insert(id, header);
    // Not the windows' models: the shell reports this while it builds their rows.
    noteHeadersBelow();
}

QList<QRectF> DesktopShellState::headersBelow() const
{
    return headersBelowFloating(_panels(), _dockHeaders, _lastSize);
}

void DesktopShellState::noteHeadersBelow()
{
    // A focused docked panel shows in the focus slot, whose title bar a floating window may lie
    // over, as it may over the dock column's: they are kept clear after the frame that shows them.
    if (QList<QRectF> below = headersBelow(); below != _headersBelow) {
        _headersBelow = std::move(below);
        afterFrame(&DesktopShellState::settleHeaders);
    }
}

void DesktopShellState::noteNotifications(int count)
{
    if (count <= _seenNotifications)
        return;
    _seenNotifications = count;
    if (_shown)
        emit pulse(u"QUEN MARK"_qs);
}

void DesktopShellState::_loadLayout()
{
    QFile file(_layoutFile());
    if (!file.exists())
        return;
    LayoutRead read;
    if (!file.open(QIODevice::ReadOnly)) {
        read.whole = false;
    } else {
        const QByteArray bytes = file.read(kLayoutFileLimit + 1);
        read = readLayout(bytes);
    }
    _layoutAside = !read.whole;
    _overview = read.layout.overview;
    _pinned = read.layout.pinned;
    _pos = read.layout.pos;
    _size = read.layout.size;
    _collapsed = read.layout.collapsed;
    _reopen = read.layout.reopen;
    _rearrange = read.layout.arranged && read.layout.overview;
    _clampPending = !_pos.isEmpty();
    if (_clampPending && _lastSize.isValid() && !_lastSize.isEmpty())
        keepPanelsInView(KeepFor::TheWindows);
}

void DesktopShellState::_saveLayout()
{
    const QString path = _layoutFile();
    // Where the user put each window, not where a smaller area pushed it.
    PanelPoints at = _pos;
    PanelSizes sizes = _size;
    putWanted(at, sizes);
    const QByteArray bytes = layoutBytes(_overview, _pinned, _open, at, sizes, _collapsed, _arranged);
    if (bytes == _lastWritten && QFileInfo::exists(path))
        return;
#ifndef Q_OS_WIN
    // Off Windows the folder is ours and nothing else makes it.
    QDir().mkpath(QFileInfo(path).absolutePath());
#endif
    if (_layoutAside && QFileInfo::exists(path)) {
        // Keep what the load could not take whole before it is replaced.
        const QFileInfo info(path);
        const QString stamp = Clock::current().now().toString(u"yyyyMMdd-HHmmss"_qs);
        QString aside = info.absolutePath() + u'/' + info.completeBaseName() + u'-' + stamp + u".json"_qs;
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = info.absolutePath() + u'/' + info.completeBaseName() + u'-' + stamp + u'-' + QString::number(n) +
                    u".json"_qs;
        if (!QFile::rename(path, aside))
            return;
    }
    _layoutAside = false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return;
    _lastWritten = bytes;
}

void DesktopShellState::_focus(const QString &id)
{
    if (!findPanel(id))
        return;
    _focusTimer.stop();
    _focused = _focused == id ? QString() : id;
    emitChanged();
}

void DesktopShellState::_close(const QString &id)
{
    if (!findPanel(id))
        return;
    _open.removeAll(id);
    _heights.remove(id);
    _cuts.remove(id);
    if (_raised == id)
        _raised.clear();
    if (_focused == id)
        _focused.clear();
    // A panel that goes ends its drag: nothing will release it.
    if (_dragging == id)
        _dragging.clear();
    emitChanged();
    if (_pinned.contains(id))
        _saveLayout();
}

void DesktopShellState::endArranged()
{
    _arranged = false;
    _arrangeTimer.stop();
    std::erase(_afterFrame, &DesktopShellState::_repackGrid);
    // Free again, a tile shows whole.
    _cuts.clear();
}

void DesktopShellState::_closeAll()
{
    endArranged();
    _open.clear();
    _pos.clear();
    _size.clear();
    _pinned.clear();
    _collapsed.clear();
    _heights.clear();
    _wantedAt.clear();
    _wantedSize.clear();
    _raised.clear();
    _focused.clear();
    _zoomed.clear();
    _dragging.clear();
    _overview = false;
    emitChanged();
    _saveLayout();
}

void DesktopShellState::_togglePin(const QString &id)
{
    if (!findPanel(id))
        return;
    if (_pinned.contains(id)) {
        _pinned.removeAll(id);
        _pos.remove(id);
        _size.remove(id);
        _wantedAt.remove(id);
        _wantedSize.remove(id);
    } else {
        _pinned.push_back(id);
        if (!_pos.contains(id))
            _pos.insert(id, QPointF(kPinX, kPinY));
    }
    emitChanged();
    _saveLayout();
}

void DesktopShellState::_toggleCollapse(const QString &id)
{
    if (!findPanel(id))
        return;
    if (!_collapsed.removeAll(id))
        _collapsed.push_back(id);
    emitChanged();
    _saveLayout();
    if (_arranged)
        afterFrame(&DesktopShellState::_repackGrid);
}

void DesktopShellState::_zoom(const QString &id)
{
    if (!findPanel(id) || _zoomed == id)
        return;
    _zoomed = id;
    emitChanged();
}

void DesktopShellState::_unzoom()
{
    if (_zoomed.isEmpty())
        return;
    _zoomed.clear();
    emitChanged();
}

void DesktopShellState::_dragStart(const QString &id, double x, double y)
{
    if (!findPanel(id))
        return;
    endArranged();
    _dragging = id;
    if (!_pos.contains(id))
        _pos.insert(id, dragStartPosition({x, y}));
    _focused = id;
    emitChanged();
}

void DesktopShellState::_dragUpdate(const QString &id, double dx, double dy)
{
    // Only the panel being dragged moves: a move that comes after its drag ended changes nothing.
    if (!findPanel(id) || id != _dragging)
        return;
    _pos.insert(id, dragMove(_pos.value(id), {dx, dy}, _lastSize));
    emitChanged();
}

void DesktopShellState::_dragEnd(const QString &panel)
{
    if (!findPanel(panel) || panel != _dragging)
        return;
    // A copy: the caller may hand in `_dragging` itself, which goes now.
    const QString id = panel;
    _dragging.clear();
    if (const auto at = _pos.constFind(id); at != _pos.cend())
        _pos.insert(id, snapToGrid(*at));
    // The user put it here: it comes above the others, which make room for its place.
    _wantedAt.remove(id);
    raise(id);
    // Dropped, the window may lie partly off the screen, over the headers of the windows drawn
    // below it, or with its own header under one drawn above it; the windows that grew while it
    // was held (tiles no longer cut) were not kept clear of it either.
    keepPanelsInView(KeepFor::TheWindows);
    emitChanged();
    if (_pinned.contains(id))
        _saveLayout();
}

void DesktopShellState::_openAllArranged()
{
    const QStringList order = arrangedOrder();
    _open = order;
    _focused.clear();
    _zoomed.clear();
    _raised.clear();
    _wantedAt.clear();
    _wantedSize.clear();
    // The arrangement places every panel: a drag still held would keep it from packing.
    _dragging.clear();
    _overview = true;
    const QPointF middle(_lastSize.width() / 2 - 200, _lastSize.height() / 2 - 100);
    for (const QString &id : order) {
        _size.insert(id, QSizeF(kFloatWidth, kLayoutSizeLimit));
        if (!_pos.contains(id))
            _pos.insert(id, middle);
    }
    // Every panel is pinned, in the arrangement's order: the layout file reopens them in it, so
    // that each tile comes back above the one it was drawn above.
    _pinned = order;
    _arranged = true;
    emitChanged();
    _arrangeTimer.stop();
    afterFrame(&DesktopShellState::_repackGrid);
    _arrangeTimer.start();
}

void DesktopShellState::_repackGrid()
{
    if (!_shown || !_arranged || !_dragging.isEmpty())
        return;
    RepackInput in;
    in.open = _open;
    in.heights = _heights;
    in.size = _size;
    in.pos = _pos;
    in.rightTop = kVoiceButtonsClear;
    const auto pass = repackGrid(_lastSize, in);
    if (!pass)
        return;
    const bool sized = pass->size != _size || pass->cut != _cuts;
    _size = pass->size;
    _cuts = pass->cut;
    if (pass->moved) {
        _pos = pass->pos;
        _wantedAt.clear();
    }
    if (sized)
        _wantedSize.clear();
    if (pass->moved || sized)
        emitChanged();
    _saveLayout();
}

void DesktopShellState::_summon(const QString &id)
{
    const PDef *def = findPanel(id);
    if (!def)
        return;
    const bool opens = !_open.contains(id);
    if (opens)
        _open.push_back(id);
    _focused = id;
    // A floating panel that is not seen whole (it lies partly off the screen, or a window drawn
    // above it lies over it, as the tiles of a stack of cards do) is brought into view: a tile of
    // the overview shows enlarged, as a tap on it would, and keeps its place in the arrangement; a
    // window moves into view and comes above the other floating ones, which make room for its
    // header now and once it is laid out (it does not sink under them then). One that opens comes
    // above them too.
    if (const auto at = _pos.constFind(id); at != _pos.cend()) {
        const QPointF inView = keepInView(*at, shownSize(id), _lastSize);
        if (inView != *at || underAnother(id)) {
            if (_overview) {
                _zoomed = id;
            } else {
                _pos.insert(id, inView);
                raise(id);
            }
        } else if (opens && !_arranged) {
            raise(id);
        }
        if (_raised == id)
            keepPanelsInView(KeepFor::TheWindows);
    }
    emitChanged();
    if (_pinned.contains(id))
        _saveLayout();
    emit pulse(def->group);
    _focusTimer.start();
}

void DesktopShellState::toggleWorld()
{
    _worldShown = !_worldShown;
    if (_worldShown)
        _worldBuilt = true;
    emitChanged();
}

void DesktopShellState::toggleVoice()
{
    _voiceOn = !_voiceOn;
    emitChanged();
}

QString DesktopShellState::matchPanel(const QString &lowered)
{
    QString kept;
    qsizetype longest = 0;
    for (const PDef &def : kPanels())
        for (const QString &word : def.keywords)
            if (word.size() > longest && lowered.contains(word)) {
                longest = word.size();
                kept = def.id;
            }
    return kept;
}

void DesktopShellState::_detect(const QString &text)
{
    _showSpeech(text, std::nullopt);
    const QString lowered = text.toLower();
    if (lowered.contains(u"open everything") || lowered.contains(u"open all")) {
        _openAllArranged();
        return;
    }
    if (lowered.contains(u"close all") || lowered.contains(u"close everything")) {
        _closeAll();
        return;
    }
    const QString id = matchPanel(lowered);
    if (!id.isEmpty())
        _summon(id);
}

void DesktopShellState::_showSpeech(const std::optional<QString> &user, const std::optional<QString> &reply)
{
    if (user)
        _speechUser = *user;
    if (reply)
        _speechReply = *reply;
    emitChanged();
    _speechTimer.start();
}

int DesktopShellState::speakSeconds(const QString &text)
{
    const double words = static_cast<double>(text.split(u' ').size());
    return static_cast<int>(std::clamp(words / 2.5, 2.0, 14.0));
}

} // namespace qm

namespace qm {

namespace {

// A member of an agent's answer: none when it is absent or null (as every client reads them).
const Json *given(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

} // namespace

QCoro::Task<void> DesktopShellState::_pollHeard()
{
    const std::shared_ptr<ApiService> service = api();
    if (!service)
        co_return;
    QPointer<DesktopShellState> self(this);
    const Json answer = co_await service->agentHeard();
    if (!self || !_shown || !answer.is_object() || answer.empty())
        co_return;

    // Voice state: stored only when it moved enough to be seen.
    const Json *micOkValue = given(answer, "mic_ok");
    const bool micOk = micOkValue && *micOkValue == true;
    double level = 0;
    if (const Json *l = given(answer, "level")) {
        if (!l->is_number())
            co_return;
        level = l->get<double>();
    }
    const Json *speakingValue = given(answer, "speaking");
    const bool speaking = speakingValue && *speakingValue == true;
    if (micOk != _micOk || std::abs(level - _micLevel) > 0.01 || speaking != _agentSpeaking) {
        _micOk = micOk;
        _micLevel = level;
        _agentSpeaking = speaking;
        emitChanged();
    }

    // The last phone command, shown once.
    if (const Json *phone = given(answer, "phone"); phone && phone->is_object()) {
        double ts = 0;
        if (const Json *t = given(*phone, "ts")) {
            if (!t->is_number())
                co_return;
            ts = t->get<double>();
        }
        if (ts > _lastPhoneTs && ts > 0) {
            _lastPhoneTs = ts;
            const Json *cmdValue = given(*phone, "cmd");
            const Json *replyValue = given(*phone, "reply");
            const QString cmd = cmdValue ? ApiService::jsonTekst(*cmdValue) : QString();
            const QString reply = replyValue ? ApiService::jsonTekst(*replyValue) : QString();
            if (!cmd.isEmpty()) {
                _showSpeech(cmd, std::nullopt);
                emit pulse(u"ORVANE"_qs);
            }
            if (!reply.isEmpty())
                _showSpeech(std::nullopt, reply);
        }
    }

    // What the microphone heard goes to the brain chat as one text.
    if (const Json *heard = given(answer, "heard")) {
        if (!heard->is_array())
            co_return;
        QStringList texts;
        for (const Json &item : *heard)
            if (!item.is_null())
                texts.push_back(ApiService::jsonTekst(item));
        if (!texts.isEmpty())
            emit this->heard(texts.join(u". "_qs));
    }
}

QCoro::Task<QString> DesktopShellState::_command(QString text)
{
    const QString lowered = text.toLower();
    if (lowered.contains(u"open everything") || lowered.contains(u"open all"))
        co_return u"Dashboard opened, sir."_qs;
    if (lowered.contains(u"close all") || lowered.contains(u"close everything"))
        co_return u"Dashboard cleared, sir."_qs;
    const std::shared_ptr<ApiService> service = api();
    if (!service)
        throw std::runtime_error("no network service");
    try {
        const Json answer = co_await service->agentCommand(text);
        const Json *ok = answer.is_object() ? given(answer, "ok") : nullptr;
        if (ok && *ok == true) {
            const Json *toolValue = given(answer, "tool");
            const QString tool = toolValue ? ApiService::jsonTekst(*toolValue) : u"none"_qs;
            if (tool != u"none" && !tool.isEmpty()) {
                const Json *replyValue = given(answer, "reply");
                const QString reply = replyValue ? ApiService::jsonTekst(*replyValue) : QString();
                co_return reply.isEmpty() ? u"Done, Mr. Ashby."_qs : reply;
            }
        }
    } catch (...) {
        // The agent's failure sends the text to the server chat.
    }
    const QString chatted = co_await service->chat(text);
    co_return chatted;
}

void DesktopShellState::_onReply(const QString &text)
{
    _showSpeech(std::nullopt, text);
    if (!_voiceOn)
        return;
    if (const std::shared_ptr<ApiService> service = api())
        startDetached(service->agentSpeak(text));
    _pcSpeaking = true;
    emitChanged();
    _speakTimer.start(_times.speakSecond * speakSeconds(text));
}

} // namespace qm
