#pragma once
// The desktop HUD shell's state: which panels are open and where they stand, the layout file, the
// open-all arrangement, the world/brain switch and the lines of the speech overlay. QML lays the
// shell out from `windows` and reports back what only the view knows: the area's size (`setArea`),
// each floating window's laid-out height (`_measure`) and each drawn frame (`frameDrawn`). The
// geometry itself is pure (desktop_layout.h); this class keeps the state, the timers and the file.
//
// Every operation makes its changes and then emits `changed()` once; timers and after-frame work
// do nothing once `shown` is off.

#include "desktop_layout.h"
#include "placed_windows_model.h"

#include <QCoroTask>
#include <QPointer>

#include <QByteArray>
#include <QObject>
#include <QSizeF>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace qm {

struct PDef;
class ApiService;
class BrainScreenState;
class OrvaneProvider;

// The shell's intervals; tests run them short.
struct DesktopShellTimes {
    std::chrono::milliseconds poll{1300};
    std::chrono::milliseconds arrange{2000};
    std::chrono::milliseconds focus{1600};
    std::chrono::milliseconds speech{11000};
    std::chrono::milliseconds reopen{400};
    // One second of the speaking estimate.
    std::chrono::milliseconds speakSecond{1000};
};

class DesktopShellState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)
    // The root notifier (OrvaneProvider): its current network service reaches the agent and the chat.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY rootChanged)
    // The brain screen's state: the shell answers its chat (`onCommand`).
    Q_PROPERTY(QObject *brain READ brain WRITE setBrain NOTIFY brainChanged)
    Q_PROPERTY(PlacedWindowsModel *focusSlot READ focusSlot CONSTANT)
    Q_PROPERTY(PlacedWindowsModel *dock READ dock CONSTANT)
    Q_PROPERTY(PlacedWindowsModel *floating READ floating CONSTANT)
    Q_PROPERTY(QStringList pinned READ pinned NOTIFY changed)
    Q_PROPERTY(QStringList collapsed READ collapsed NOTIFY changed)
    Q_PROPERTY(bool micOk READ micOk NOTIFY changed)
    Q_PROPERTY(bool pcSpeaking READ pcSpeaking NOTIFY changed)
    Q_PROPERTY(QVariantList windows READ windows NOTIFY changed)
    Q_PROPERTY(QVariantList panels READ panels CONSTANT)
    Q_PROPERTY(QStringList open READ open NOTIFY changed)
    Q_PROPERTY(QString focused READ focused NOTIFY changed)
    Q_PROPERTY(QString zoomed READ zoomed NOTIFY changed)
    Q_PROPERTY(QString dragging READ dragging NOTIFY changed)
    Q_PROPERTY(bool overview READ overview NOTIFY changed)
    Q_PROPERTY(bool arranged READ arranged NOTIFY changed)
    Q_PROPERTY(bool worldShown READ worldShown NOTIFY changed)
    Q_PROPERTY(bool worldBuilt READ worldBuilt NOTIFY changed)
    Q_PROPERTY(bool voiceOn READ voiceOn NOTIFY changed)
    Q_PROPERTY(QString speechUser READ speechUser NOTIFY changed)
    Q_PROPERTY(QString speechReply READ speechReply NOTIFY changed)
    Q_PROPERTY(double listenLevel READ listenLevel NOTIFY changed)
    Q_PROPERTY(double speakLevel READ speakLevel NOTIFY changed)

public:
    explicit DesktopShellState(QObject *parent = nullptr);
    DesktopShellState(DesktopShellTimes times, QObject *parent = nullptr);
    ~DesktopShellState() override;

    bool shown() const { return _shown; }
    void setShown(bool shown);
    QObject *root() const;
    void setRoot(QObject *root);
    QObject *brain() const;
    void setBrain(QObject *brain);
    PlacedWindowsModel *focusSlot() { return &_focusSlot; }
    PlacedWindowsModel *dock() { return &_dock; }
    PlacedWindowsModel *floating() { return &_floating; }
    bool micOk() const { return _micOk; }
    double micLevel() const { return _micLevel; }
    bool agentSpeaking() const { return _agentSpeaking; }
    // The panel table's row of `id` for QML (as `panels`); empty for an unknown id.
    Q_INVOKABLE QVariantMap panelDef(const QString &id) const;

    QVariantList windows() const;
    // The panel table for QML: {id, title, icon, accent, body, rows, tileBody, tileRows, wide, scrolls}.
    QVariantList panels() const;
    const QStringList &open() const { return _open; }
    const QString &focused() const { return _focused; }
    const QString &zoomed() const { return _zoomed; }
    const QString &dragging() const { return _dragging; }
    bool overview() const { return _overview; }
    bool arranged() const { return _arranged; }
    bool worldShown() const { return _worldShown; }
    bool worldBuilt() const { return _worldBuilt; }
    bool voiceOn() const { return _voiceOn; }
    const QString &speechUser() const { return _speechUser; }
    const QString &speechReply() const { return _speechReply; }
    double listenLevel() const { return _micOk ? _micLevel : 0; }
    double speakLevel() const { return _pcSpeaking || _agentSpeaking ? 0.75 : 0; }

    const QStringList &pinned() const { return _pinned; }
    const QStringList &collapsed() const { return _collapsed; }
    const PanelPoints &positions() const { return _pos; }
    const PanelSizes &sizes() const { return _size; }
    const PanelHeights &cuts() const { return _cuts; }
    const QStringList &reopenIds() const { return _reopen; }
    QSizeF area() const { return _lastSize; }
    bool pcSpeaking() const { return _pcSpeaking; }
    // The running timers, by name ("arrange", "focus", "speech", "speak", "reopen"), for tests.
    bool timerRunning(const QString &name) const;

    std::vector<PlacedWindow> _panels() const;
    static const PDef &_def(const QString &id);
    static QString _layoutFile();

    // Start: the layout file, then the reopen step after the first frame. End: every timer stops.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // The view drew a frame: the work waiting for one runs now.
    Q_INVOKABLE void frameDrawn();
    Q_INVOKABLE void setArea(double width, double height);
    // A floating window's laid-out height (header and body) as it would be without the
    // arrangement's cut; a negative one forgets it. In arranged mode a new or changed height is
    // packed after the next frame, otherwise the headers are kept clear after it.
    Q_INVOKABLE void _measure(const QString &id, double height);
    // Where a docked window's title bar stands in the dock column, which keeps to the right edge
    // (`width` 0: out of the column's view).
    Q_INVOKABLE void _dockHeader(const QString &id, double y, double width);
    // Whether the notifier's list of `count` notifications asks for a pulse (it grew).
    Q_INVOKABLE void noteNotifications(int count);

    void _loadLayout();
    void _saveLayout();
    Q_INVOKABLE void _focus(const QString &id);
    Q_INVOKABLE void _close(const QString &id);
    Q_INVOKABLE void _closeAll();
    Q_INVOKABLE void _togglePin(const QString &id);
    Q_INVOKABLE void _toggleCollapse(const QString &id);
    Q_INVOKABLE void _zoom(const QString &id);
    Q_INVOKABLE void _unzoom();
    Q_INVOKABLE void _dragStart(const QString &id, double x, double y);
    Q_INVOKABLE void _dragUpdate(const QString &id, double dx, double dy);
    Q_INVOKABLE void _dragEnd(const QString &id);
    Q_INVOKABLE void _openAllArranged();
    void _repackGrid();
    Q_INVOKABLE void _summon(const QString &id);
    Q_INVOKABLE void toggleWorld();
    Q_INVOKABLE void toggleVoice();

    // The voice bridge: the agent poll, the brain chat's hooks (`onUserText` = _detect,
    // `onCommand` = _command, `onReply` = _onReply) and the overlay lines.
    QCoro::Task<void> _pollHeard();
    Q_INVOKABLE void _detect(const QString &text);
    QCoro::Task<QString> _command(QString text);
    Q_INVOKABLE void _onReply(const QString &text);
    void _showSpeech(const std::optional<QString> &user, const std::optional<QString> &reply);
    // The panel whose keyword the lower-cased `text` holds (the longest; the earlier on a tie).
    static QString matchPanel(const QString &lowered);
    // Whole seconds a reply takes to speak: words / 2.5, clamped to [2, 14].
    static int speakSeconds(const QString &text);

Q_SIGNALS:
    void changed();
    void rootChanged();
    void brainChanged();
    // A node label for the brain map to pulse.
    void pulse(const QString &label);
    // A text the local agent heard, for the brain chat.
    void heard(const QString &text);

private:
    std::shared_ptr<ApiService> api() const;
    void refreshWindows();
    // The title bars under the floating windows now.
    QList<QRectF> headersBelow() const;
    // Those title bars changed: they are kept clear after the frame.
    void noteHeadersBelow();
    void afterFrame(void (DesktopShellState::*step)());
    // The windows' models follow the state, then every binding hears of the change.
    void emitChanged();
    void reopenNow();
    // Why the panels are kept in view: the window was resized, so one that an earlier size pushed
    // goes back toward where the user put it (and one this size pushes will when room comes back);
    // or the windows changed (the layout file read, a drop, a summon, a window laid out anew),
    // which moves only what they cover.
    enum class KeepFor { AResize, TheWindows };
    // Every panel's header on this area (a layout from a larger screen, a window made smaller)
    // and, unless the arrangement packs them, every open floating window's header clear of the
    // windows drawn above it and of the title bars of the focus slot and the dock. Whether
    // anything changed.
    bool keepPanelsInView(KeepFor why);
    // The floating panel `id` comes above the others and stays there while headers are kept clear.
    void raise(const QString &id);
    // Where the user put the windows a smaller window pushed, and their sizes then, laid over `at`
    // and `sizes` (for the windows `at` holds).
    void putWanted(PanelPoints &at, PanelSizes &sizes) const;
    // A floating window was laid out anew (it came, grew or shrank): every header is kept clear
    // once more with the windows' own heights; while the layout file's panels are still being laid
    // out, once all of them have their heights.
    void settleHeaders();
    // Whether a floating window drawn above the open panel `id` lies over it.
    bool underAnother(const QString &id) const;
    // A floating window's size as far as it is known: its width, and its laid-out height or,
    // before it was laid out, its minimum.
    QSizeF shownSize(const QString &id) const;
    void endArranged();

    DesktopShellTimes _times;
    QPointer<OrvaneProvider> _root;
    QPointer<BrainScreenState> _brain;
    PlacedWindowsModel _focusSlot;
    PlacedWindowsModel _dock;
    PlacedWindowsModel _floating;
    bool _shown = false;
    bool _started = false;
    bool _framed = false;
    std::vector<void (DesktopShellState::*)()> _afterFrame;

    QStringList _open;
    PanelPoints _pos;
    PanelSizes _size;
    // Where the user put each window that a smaller window pushed from there, and its size then
    // (invalid: it had none of its own): it goes back toward them when the window allows, and the
    // layout file keeps them.
    PanelPoints _wantedAt;
    PanelSizes _wantedSize;
    // The floating panel last summoned or dropped, drawn above the others.
    QString _raised;
    // The docked windows' title bars as the shell reports them (their tops and widths), and the
    // title bars under the floating windows when the windows were last laid out.
    QHash<QString, DockHeader> _dockHeaders;
    QList<QRectF> _headersBelow;
    QStringList _pinned;
    // Each floating window's laid-out height, by panel id (what the repack measures), as it would
    // be without a cut of the arrangement.
    PanelHeights _heights;
    // The tiles the arrangement ends at the bottom, while it lasts.
    PanelHeights _cuts;
    QStringList _collapsed;
    QString _zoomed;
    bool _overview = false;
    QStringList _reopen;
    QTimer _arrangeTimer;
    bool _arranged = false;
    QString _dragging;
    QSizeF _lastSize;
    bool _clampPending = false;
    // The layout file's panels were reopened and are not all laid out yet.
    bool _reopenPending = false;
    // The layout file had the arrangement on: it comes back with the panels it reopens.
    bool _rearrange = false;
    QString _focused;
    QTimer _focusTimer;
    bool _worldShown = false;
    bool _worldBuilt = false;
    bool _voiceOn = true;
    bool _micOk = false;
    double _micLevel = 0;
    bool _pcSpeaking = false;
    bool _agentSpeaking = false;
    double _lastPhoneTs = 0;
    QTimer _pollTimer;
    QTimer _speakTimer;
    QString _speechUser;
    QString _speechReply;
    QTimer _speechTimer;
    QTimer _reopenTimer;
    int _seenNotifications = 0;

    // The file as read was not taken whole: it is moved aside before the first save.
    bool _layoutAside = false;
    QByteArray _lastWritten;
};

} // namespace qm
