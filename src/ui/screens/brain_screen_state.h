#pragma once
// The brain screen's state (`_BS`): the system map the server's graph document describes, laid out
// by the force layout on a worker thread, its pan and zoom, the pulses that travel along its
// edges, the selected node's card, the chat with the agent ("NEURAL COMM") and the settings
// drawer. The view (BrainScreen.qml) binds to it; the painter (GraphPainter) draws the map from it
// and calls frame() once per displayed frame while the screen is shown in a visible window.
//
// The hooks a host may give (the desktop shell gives them all, the WORLD section none): the
// signals userText (`onUserText`) and reply (`onReply`), the slots inputStream and pulseStream,
// the voice levels listenLevel and speakLevel, and onCommand, which answers chat texts in place
// of the server.
//
// Nothing of this screen is stored. Work that finishes after the state is gone (a map load, a
// layout, a chat reply) is dropped; the timers run only while the screen is shown.

#include "brain_graph.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QThreadPool;

namespace qm {

class ApiService;
class OrvaneProvider;

// One travelling pulse (`_Pulse`).
struct Pulse {
    int from = 0;
    int to = 0;
    double progress = 0;
    QRgb color = 0;
    double speed = 0;
};

// One chat message (`_Msg`).
struct Msg {
    bool fromUser = false;
    QString text;
    bool operator==(const Msg &) const = default;
};

// The chat's messages for the view's list, roles "fromUser" and "text".
class BrainChatMessages : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void append(Msg message);
    const std::vector<Msg> &all() const { return _messages; }

private:
    std::vector<Msg> _messages;
};

// What a chat answer of the server brings: the reply text and the recalled node positions.
struct ChatAnswer {
    QString reply;
    std::vector<int> recalled;
};

// The node card's own state (`_CardState`): whether it edits, and the edit field's text (`_c`),
// which the card fills with its node's description when it starts. A card belongs to one node: a
// new selection makes a new card.
class CardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
public:
    using QObject::QObject;
    bool editing() const { return _editing; }
    const QString &text() const { return _c; }
    void setText(const QString &text);
    Q_INVOKABLE void start(const QString &desc);
    Q_INVOKABLE void edit();
    // Stops editing; the field keeps what was typed.
    Q_INVOKABLE void cancel();
    // Tells `saved` the field's text, then stops editing.
    Q_INVOKABLE void save();

Q_SIGNALS:
    void changed();
    void saved(const QString &text);

private:
    bool _editing = false;
    QString _c;
};

class BrainScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The root notifier (OrvaneProvider), whose network service is looked up at each use.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY rootChanged)
    Q_PROPERTY(double listenLevel READ listenLevel WRITE setListenLevel NOTIFY levelsChanged)
    Q_PROPERTY(double speakLevel READ speakLevel WRITE setSpeakLevel NOTIFY levelsChanged)
    // The screen is on screen in a visible window; the painter says so. The timers run only then.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

    Q_PROPERTY(bool live READ live NOTIFY changed)
    // No map load has ended yet: the view says that the map is loading, not that it is empty or
    // that the brain cannot be reached.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(int nodeCount READ nodeCount NOTIFY changed)
    Q_PROPERTY(int edgeCount READ edgeCount NOTIFY changed)
    Q_PROPERTY(bool chatOpen READ chatOpen NOTIFY changed)
    Q_PROPERTY(bool settingsOpen READ settingsOpen NOTIFY changed)
    Q_PROPERTY(bool recalculating READ recalculating NOTIFY changed)
    Q_PROPERTY(bool thinking READ thinking NOTIFY changed)
    // The selected node's position, -1 for none (also when the selection names no node).
    Q_PROPERTY(int selected READ selected NOTIFY selectionChanged)
    // The selected node for its card: {index, label, desc, color} with the label and description
    // cut to what the card shows, and the whole description to edit (`fullDesc`); empty without one.
    Q_PROPERTY(QVariantMap card READ card NOTIFY changed)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QAbstractItemModel *messages READ messages CONSTANT)
    Q_PROPERTY(double beat READ beat NOTIFY beatChanged)
    Q_PROPERTY(double scale READ scale NOTIFY viewChanged)

    // The view settings (`_cfg`), written in place by the drawer.
    Q_PROPERTY(double nodeSize READ nodeSize WRITE setNodeSize NOTIFY cfgChanged)
    Q_PROPERTY(double linkThickness READ linkThickness WRITE setLinkThickness NOTIFY cfgChanged)
    Q_PROPERTY(double centralForce READ centralForce WRITE setCentralForce NOTIFY cfgChanged)
    Q_PROPERTY(double repulsion READ repulsion WRITE setRepulsion NOTIFY cfgChanged)
    Q_PROPERTY(double linkDistance READ linkDistance WRITE setLinkDistance NOTIFY cfgChanged)
    Q_PROPERTY(double linkForce READ linkForce WRITE setLinkForce NOTIFY cfgChanged)
    Q_PROPERTY(bool labels READ labels WRITE setLabels NOTIFY cfgChanged)
    Q_PROPERTY(bool ring READ ring WRITE setRing NOTIFY cfgChanged)
    Q_PROPERTY(bool pulses READ pulses WRITE setPulses NOTIFY cfgChanged)

public:
    static constexpr double minScale = kMinScale;
    static constexpr double maxScale = kMaxScale;
    static constexpr double zoomStep = 1.3;
    static constexpr double beatMs = 1600;     // `_pulse`: forwards, then backwards
    static constexpr double spinMs = 40000;    // `_ring`
    // Pulses in flight at most: past it no pulse is sent (a long recall list or a hub fired
    // again and again would otherwise grow memory and frame time without end).
    static constexpr std::size_t maxInFlight = 4000;
    // The timers' periods; tests shorten them.
    static inline std::chrono::milliseconds _fireTik{2600};
    static inline std::chrono::milliseconds _reloadTik{25000};
    static inline std::chrono::milliseconds _thinkTik{220};
    static inline std::chrono::milliseconds _scrollDelay{100};

    static const QString loadingText;     // "Loading system map…"
    static const QString linkErrorText;   // "Neural link error."

    explicit BrainScreenState(QObject *parent = nullptr);
    ~BrainScreenState() override;

    QObject *root() const;
    void setRoot(QObject *root);
    double listenLevel() const { return _listenLevel; }
    void setListenLevel(double level);
    double speakLevel() const { return _speakLevel; }
    void setSpeakLevel(double level);
    bool shown() const { return _shown; }
    void setShown(bool shown);

    bool live() const { return _live; }
    bool loading() const { return !_answered; }
    int nodeCount() const { return int(_nodes.size()); }
    int edgeCount() const { return int(_edges.size()); }
    bool chatOpen() const { return _chatOpen; }
    bool settingsOpen() const { return _settingsOpen; }
    bool recalculating() const { return _recalculating; }
    bool thinking() const { return _thinking; }
    int selected() const;
    QVariantMap card() const;
    const QString &input() const { return _input; }
    void setInput(const QString &text);
    QAbstractItemModel *messages() { return &_msgs; }
    const std::vector<Msg> &chat() const { return _msgs.all(); }
    double beat() const { return _beat; }
    double spin() const { return _spin; }
    double scale() const { return _scale; }
    QPointF pan() const { return _pan; }
    QSizeF area() const { return _area; }

    const Cfg &cfg() const { return _cfg; }
    double nodeSize() const { return _cfg.nodeSize; }
    void setNodeSize(double v);
    double linkThickness() const { return _cfg.linkThickness; }
    void setLinkThickness(double v);
    double centralForce() const { return _cfg.centralForce; }
    void setCentralForce(double v);
    double repulsion() const { return _cfg.repulsion; }
    void setRepulsion(double v);
    double linkDistance() const { return _cfg.linkDistance; }
    void setLinkDistance(double v);
    double linkForce() const { return _cfg.linkForce; }
    void setLinkForce(double v);
    bool labels() const { return _cfg.labels; }
    void setLabels(bool on);
    bool ring() const { return _cfg.ring; }
    void setRing(bool on);
    bool pulses() const { return _cfg.pulses; }
    void setPulses(bool on);

    const std::vector<GraphNode> &nodes() const { return _nodes; }
    const std::vector<GraphEdge> &edges() const { return _edges; }
    const std::vector<std::vector<int>> &adj() const { return _adj; }
    const std::vector<Pulse> &inFlight() const { return _inFlight; }
    // Counts each new node list, so a painter knows when to sort and label afresh.
    std::uint64_t generation() const { return _generation; }
    // Map loads under way.
    int loadsRunning() const { return _loadsRunning; }
    // How many times a node was fired so far.
    int fires() const { return _fires; }
    // Puts a map in place as a load would, without its message and fit (tests).
    void _setMap(std::vector<GraphNode> nodes, std::vector<GraphEdge> edges);

    // Answers every chat text in place of the server when given (the desktop shell's).
    std::function<QCoro::Task<QString>(QString)> onCommand;
    // The screen's randomness, draws in [0, 1): not the secure source; tests script it.
    std::function<double()> _rng;

    // --- the steps of the design ---

    // One drawn frame: the beat and spin from the clock, then `_step` once for every 60th of a
    // second since the last frame (at least once, at most maxStepsAFrame times). The first one
    // also starts the first map load.
    void frame();
    static constexpr int stepsPerSecond = 60;
    static constexpr int maxStepsAFrame = 8;
    void _step();
    void _fireNode(int i);
    void _autoFire(int count = 1);
    void _pulseLabel(const QString &text);
    Q_INVOKABLE void _onTap(QPointF p);
    void _askAbout(int i);
    void _buildAdj();
    QCoro::Task<void> _loadRealGraph(bool onlyIfGrown = false);
    QCoro::Task<void> _resim();
    void _fitToView(QSizeF size);
    QPointF _tw(QPointF p) const;
    QCoro::Task<void> _send();
    void _startThinking();
    void _stopThinking();
    void _sb();

    // The answer of the server's brain chat: "response", else "error", else "No response", as
    // text; the "memory_nodes" entries that are whole positions of the node list, in order.
    // FormatError when "memory_nodes" is there but not a list.
    static ChatAnswer readChatAnswer(const nlohmann::ordered_json &answer, std::size_t nodeCount);
    // The question the card's help icon asks about a node, with its label and description cut as
    // the card shows them.
    static QString askText(const GraphNode &node);
    // What the card and the chat show of a node's label and description: at most this many
    // characters, the last of them "…" (a label of millions took seconds and hundreds of
    // megabytes to lay out, and the card could never show it).
    static constexpr qsizetype labelShown = 80;
    static constexpr qsizetype descShown = 1000;
    static QString cut(const QString &text, qsizetype most);

    // --- what the view calls ---
    Q_INVOKABLE void setArea(QSizeF size);
    Q_INVOKABLE void gestureStart(QPointF focal);
    Q_INVOKABLE void gestureUpdate(QPointF focal, double scale);
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void fit();
    Q_INVOKABLE void toggleSettings();
    Q_INVOKABLE void closeSettings();
    Q_INVOKABLE void toggleChat();
    Q_INVOKABLE void closeChat();
    Q_INVOKABLE void send();
    Q_INVOKABLE void recalculate();
    // The card's hooks: onClose, onSave, onAsk.
    Q_INVOKABLE void closeCard();
    Q_INVOKABLE void saveDesc(const QString &text);
    Q_INVOKABLE void askAboutSelected();
    // Where a control of the view goes (its wanted place and size) clear of what a host lays over
    // the screen (`covered`: rectangles in the screen's coordinates), inside `room`.
    Q_INVOKABLE QPointF placeClear(const QRectF &want, const QVariantList &covered, const QRectF &room) const;
    // The place and height for a control that is cut to fit (the node card), at least `least` high.
    Q_INVOKABLE QRectF roomClear(const QRectF &want, const QVariantList &covered, const QRectF &room,
                                 double least) const;
    // The part of `band` for a control that narrows to stay clear of them (the chat panel), at
    // least `least` wide.
    Q_INVOKABLE QRectF stretchClear(const QRectF &band, const QVariantList &covered, double least) const;

public Q_SLOTS:
    // Each text is sent as if typed; a blank one, or one that comes while a reply is awaited, is
    // dropped.
    void inputStream(const QString &text);
    // Each text fires the first node whose label contains it, in any case.
    void pulseStream(const QString &text);

Q_SIGNALS:
    void rootChanged();
    void levelsChanged();
    void shownChanged();
    void changed();
    // The selected node changed (another node, or none).
    void selectionChanged();
    void inputChanged();
    void beatChanged();
    void viewChanged();
    void cfgChanged();
    // The hooks `onUserText` and `onReply`.
    void userText(const QString &text);
    void reply(const QString &text);
    // The view scrolls the message list to its end.
    void scrollToEnd();
    // A map load has ended; a layout was handed to the worker, or came back (tests wait on them).
    void loadEnded();
    void layoutStarted();
    void layoutEnded();

private:
    std::shared_ptr<ApiService> api() const;
    QCoro::Task<void> loadGraph(bool onlyIfGrown);
    void say(QString text, bool fromUser = false);
    // A rebuild: the view's bindings, and the selection when it named another node.
    void notify();
    void setCfg(double Cfg::*field, double value);
    void setCfgSwitch(bool Cfg::*field, bool on);
    void setLive(bool live);
    void fitWhenLaidOut();
    void runTimers();
    bool addPulse(const Pulse &pulse);
    int pick(std::size_t count);

    QPointer<OrvaneProvider> _root;
    double _listenLevel = 0;
    double _speakLevel = 0;
    bool _shown = false;

    double _beat = 0;
    double _spin = 0;
    qint64 _epoch = -1;
    // The clock's time up to which the steps have run.
    double _stepAt = 0;
    QPointF _pan;
    double _scale = 1;
    QPointF _focal;
    double _startScale = 1;
    bool _live = false;
    bool _answered = false;
    std::vector<GraphNode> _nodes;
    std::vector<GraphEdge> _edges;
    std::vector<std::vector<int>> _adj;
    std::vector<Pulse> _inFlight;
    Cfg _cfg;
    int _selected = -1;
    int _shownSelection = -1;
    bool _chatOpen = false;
    bool _settingsOpen = false;
    bool _recalculating = false;
    QTimer _fireTimer;
    QTimer _thinkTimer;
    QTimer _reloadTimer;
    QString _input;
    BrainChatMessages _msgs;
    bool _thinking = false;
    QSizeF _area;
    bool _needsFit = true;

    std::uint64_t _generation = 0;
    int _fires = 0;
    int _loadsRunning = 0;
    // The layouts in flight: raising a flag stops its layout at its next iteration.
    std::shared_ptr<std::atomic<bool>> _loadLayout;
    std::shared_ptr<std::atomic<bool>> _resimLayout;
    // The last document refused as too large, so a reload of the same one says nothing again.
    GraphCounts _refused;
    // The SHA-256 of the answer the map in hand was made of (none once the user changed it), and of
    // the answer read last, with whether it made the map live: the same bytes are not read again.
    QByteArray _kaartVinger;
    QByteArray _gelezenVinger;
    bool _gelezenLive = false;
};

// The one worker thread the map layouts run on: one layout at a time; a stopped one gives way
// within an iteration.
QThreadPool &layoutPool();

} // namespace qm
