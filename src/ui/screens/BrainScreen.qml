import QtQuick
import QuenMark

// The brain screen: the agent's system map as a live network inside a HUD ring, with a counter,
// five HUD buttons, the selected node's card, the chat panel "NEURAL COMM" below the map, the
// settings drawer and the overlays (no connection, empty map, RECALCULATING…). The decisions are
// BrainScreenState's; the map is drawn by GraphPainter, which also drives the frames.
//
// Hooks for a host (the desktop shell gives them all, the WORLD section none): the signals
// userText and reply (`onUserText`, `onReply`), inputStream() and pulseStream(), the two voice
// levels, and `model.onCommand` in C++.
Item {
    id: screen
    objectName: "brainScreen"

    // The root notifier (OrvaneProvider), whose network service the screen uses.
    property QtObject root: null
    property real listenLevel: 0
    property real speakLevel: 0
    // Whether the map's picture carries the window's scanlines (a host whose overlay of lines
    // leaves the map out).
    property bool scanlines: false
    // What a host lays over the screen's edges (the desktop's launcher on the left, its docked
    // panels on the right, its voice buttons at the top right corner): the screen keeps what can be
    // pressed clear of them. The map itself still fills the whole screen under them.
    property real leftInset: 0
    property real rightInset: 0
    property real topRightInset: 0
    // What else a host lays over the screen (the desktop's panel windows wherever they stand), as
    // rectangles in the screen's coordinates: the buttons, the node card and the settings drawer
    // move to the nearest place clear of them, the chat panel narrows to the room between them.
    property var covered: []
    // The first place from `top` down where a text of `w` x `h` at `x` on the map lies clear of the
    // ring's lines: `top` where it lies wholly above what the ring draws outside it (ticks,
    // brackets and wave arcs reach 24 beyond it) or the ring is off, else inside its inner circle
    // (7 within it), with a gap of 4.
    function clearOfRing(x, w, top, h) {
        if (!mapState.ring)
            return top
        const cx = area.width / 2
        const cy = 0.44 * area.height
        const r = Math.min(0.42 * area.width, 0.43 * area.height)
        if (top + h <= cy - r - 24)
            return top
        const dx = Math.max(Math.abs(x - cx), Math.abs(x + w - cx))
        const inner = r - 7 - 4
        if (dx >= inner)
            return top
        return Math.max(top, cy - Math.sqrt(inner * inner - dx * dx))
    }
    signal userText(string text)
    signal reply(string text)
    readonly property alias model: mapState

    function inputStream(text) { mapState.inputStream(text) }
    function pulseStream(text) { mapState.pulseStream(text) }

    // The map's picture is opaque and, while the chat panel is shut, covers the whole screen: what
    // lies under the screen is then never seen (a host may skip drawing it).
    readonly property bool coversAll: !chatPanel.visible
    // The height of the map above the chat panel.
    readonly property real mapHeight: area.height
    readonly property bool backdropOnly: backdrop.drawing && mapState.nodeCount === 0
    // What the screen lays over the map (a host that draws the map's scanlines into its picture
    // still lays them over these).
    readonly property var overMap: [counter, mapButtons, noConnection, emptyMap, recalculating,
                                    settingsLayer.item ? settingsLayer.item.drawer : null, cards.count > 0 ? cards.itemAt(0) : null]

    readonly property color cyan: "#ff22e0ff"
    readonly property color red: OrvaneTheme.error

    BrainScreenState {
        id: mapState
        root: screen.root
        listenLevel: screen.listenLevel
        speakLevel: screen.speakLevel
        onUserText: (text) => screen.userText(text)
        onReply: (text) => screen.reply(text)
    }

    // 1. The map area and, below it, the chat panel.
    Column {
        anchors.fill: parent

        Item {
            id: area
            objectName: "brainMapArea"
            width: parent.width
            height: parent.height - chatPanel.height
            onWidthChanged: mapState.setArea(Qt.size(width, height))
            onHeightChanged: mapState.setArea(Qt.size(width, height))
            Component.onCompleted: mapState.setArea(Qt.size(width, height))

            // A map without nodes, where the scene graph draws geometry: its background as
            // geometry, and the painter's picture (which it would only repeat) not drawn.
            BrainBackdrop {
                id: backdrop
                objectName: "brainBackdrop"
                anchors.fill: parent
                brain: mapState
                visible: screen.backdropOnly
            }
            GraphPainter {
                id: painter
                objectName: "brainPainter"
                anchors.fill: parent
                brain: mapState
                scanlines: screen.scanlines
                paintsRing: !ring.drawing
                // Not drawn, though on show: it still drives the screen's frames.
                opacity: screen.backdropOnly ? 0 : 1
            }
            // The ring's moving parts over the picture, where the scene graph draws geometry.
            BrainRing {
                id: ring
                objectName: "brainRing"
                anchors.fill: parent
                brain: mapState
            }

            // Pan and zoom in one gesture; a tap (a press released without dragging) selects.
            PinchArea {
                anchors.fill: parent
                onPinchStarted: (pinch) => mapState.gestureStart(pinch.center)
                onPinchUpdated: (pinch) => mapState.gestureUpdate(pinch.center, pinch.scale)

                MouseArea {
                    id: pointer
                    objectName: "brainMapPointer"
                    anchors.fill: parent
                    property point pressedAt
                    property bool dragging: false
                    onPressed: (mouse) => {
                        pressedAt = Qt.point(mouse.x, mouse.y)
                        dragging = false
                        mapState.gestureStart(pressedAt)
                    }
                    onPositionChanged: (mouse) => {
                        if (!dragging && Math.hypot(mouse.x - pressedAt.x, mouse.y - pressedAt.y) >= Qt.styleHints.startDragDistance)
                            dragging = true
                        if (dragging)
                            mapState.gestureUpdate(Qt.point(mouse.x, mouse.y), 1)
                    }
                    onReleased: (mouse) => {
                        if (!dragging)
                            mapState._onTap(Qt.point(mouse.x, mouse.y))
                    }
                }
            }

            // Centred at the top, but never under the no-connection notice or the node card, which
            // stand where it stands: below the notice while it shows, right of a card that reaches it.
            // Nor across the ring's lines: on a wide map (the desktop's) the ring reaches the top,
            // and the counter stands inside it. Where a host's windows lie there (the desktop's
            // tiles on a small window), at the nearest place clear of them.
            Text {
                id: counter
                objectName: "brainCounter"
                readonly property real wantX: Math.max((parent.width - width) / 2, cards.count > 0 && cards.itemAt(0) ? cards.itemAt(0).x + cards.itemAt(0).width + 8 : 0)
                readonly property point place: mapState.placeClear(
                    Qt.rect(wantX, screen.clearOfRing(wantX, width, noConnection.visible ? noConnection.y + noConnection.height + 4 : 8, height), width, height),
                    screen.covered, Qt.rect(screen.leftInset, 0, area.width - screen.leftInset - screen.rightInset, area.height))
                x: place.x
                y: place.x === wantX ? place.y : screen.clearOfRing(place.x, width, place.y, height)
                text: mapState.nodeCount + " NODES · " + mapState.edgeCount + " SYNAPSES"
                textFormat: Text.PlainText
                color: Qt.rgba(screen.cyan.r, screen.cyan.g, screen.cyan.b, 0.6)
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 8
                font.letterSpacing: 1.6
            }

            Column {
                id: mapButtons
                readonly property point place: mapState.placeClear(
                    Qt.rect(area.width - 12 - screen.rightInset - width, area.height - 16 - height, width, height),
                    screen.covered, Qt.rect(screen.leftInset, 0, area.width - screen.leftInset, area.height))
                x: place.x
                y: place.y
                spacing: 8
                HudButton {
                    objectName: "brainSettingsButton"
                    icon: "settings"
                    lit: mapState.settingsOpen
                    accent: "white"
                    onTapped: mapState.toggleSettings()
                }
                HudButton {
                    objectName: "brainZoomIn"
                    icon: "plus"
                    onTapped: mapState.zoomIn()
                }
                HudButton {
                    objectName: "brainZoomOut"
                    icon: "minus"
                    onTapped: mapState.zoomOut()
                }
                HudButton {
                    objectName: "brainFit"
                    icon: "focus"
                    onTapped: mapState.fit()
                }
                HudButton {
                    objectName: "brainChatButton"
                    icon: "chat"
                    lit: mapState.chatOpen
                    accent: screen.cyan
                    onTapped: mapState.toggleChat()
                }
            }

            // The selected node's card; a new selection makes a new card.
            Repeater {
                id: cards
                model: mapState.selected >= 0 ? [mapState.selected] : []
                // It takes the nearest place clear of the host's windows where its whole text fits,
                // else the one with the most room, and cuts its text to that room.
                NodeCard {
                    readonly property rect place: mapState.roomClear(
                        Qt.rect(8 + screen.leftInset, 8, width, fullHeight), screen.covered,
                        Qt.rect(screen.leftInset, 0, area.width - screen.leftInset - screen.rightInset, area.height - 8),
                        leastHeight)
                    x: place.x
                    y: place.y
                    maxHeight: place.height
                    node: mapState.card
                    onClose: mapState.closeCard()
                    onSaved: (text) => mapState.saveDesc(text)
                    onAsk: mapState.askAboutSelected()
                }
            }
        }

        // The panel keeps its 300 pixels; its frame grows and shrinks over it, from the top.
        Item {
            id: chatPanel
            objectName: "brainChatFrame"
            width: parent.width
            height: mapState.chatOpen ? 300 : 0
            visible: height > 0
            clip: true
            Behavior on height {
                NumberAnimation { duration: 350; easing.type: Easing.OutCubic }
            }
            // Built while shown: the messages stay in the state, and a closed panel costs nothing.
            // In the widest gap between the windows a host lays over its band, where they come to
            // rest: it narrows rather than moves, down to 320; with a narrower gap it keeps 320
            // about that gap and reaches under the windows beside it.
            Loader {
                readonly property rect place: mapState.stretchClear(
                    Qt.rect(screen.leftInset, screen.height - 300, chatPanel.width - screen.leftInset - screen.rightInset, 300),
                    screen.covered, 320)
                x: place.x
                width: place.width
                height: 300
                active: chatPanel.visible
                sourceComponent: BrainChat {
                    brain: mapState
                    onClosed: mapState.closeChat()
                    Component.onCompleted: list.positionViewAtEnd()
                }
            }
        }
    }

    // 2. No connection to the brain (once a load has ended).
    Rectangle {
        id: noConnection
        objectName: "brainNoConnection"
        visible: !mapState.live && !mapState.loading
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        width: notice.implicitWidth + 24
        height: notice.implicitHeight + 12
        radius: 6
        // A dark base under the red tint, so that the map's lines do not show through the text.
        color: "#f2120608"
        border.width: 1
        border.color: Qt.rgba(screen.red.r, screen.red.g, screen.red.b, 0.45)
        Text {
            id: notice
            objectName: "brainNoConnectionText"
            anchors.centerIn: parent
            text: "NO CONNECTION TO THE BRAIN — nothing to show"
            textFormat: Text.PlainText
            color: screen.red
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 8
            font.letterSpacing: 1.2
            font.capitalization: Font.AllUppercase
        }
    }

    // 3. The empty map (until the first load has ended, the map loading), in the middle of the
    // ring (its centre lies at 44 % of the map's height), so that it stays inside the ring when
    // the chat takes room below the map.
    Column {
        id: emptyMap
        objectName: "brainEmpty"
        visible: mapState.nodeCount === 0
        x: (area.width - width) / 2
        y: 0.44 * area.height - height / 2
        spacing: 8
        HudIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 34
            height: 34
            name: "hub"
            color: Qt.rgba(screen.cyan.r, screen.cyan.g, screen.cyan.b, 0.4)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "brainEmptyTitle"
            text: mapState.loading ? "LOADING THE MAP" : "THE MAP IS EMPTY"
            textFormat: Text.PlainText
            color: Qt.rgba(screen.cyan.r, screen.cyan.g, screen.cyan.b, 0.7)
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 10
            font.letterSpacing: 2
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "brainEmptyText"
            text: mapState.loading ? "Loading system map…" : "Nothing came back from the brain."
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.45)
            font.family: OrvaneTheme.fontBody
            font.pixelSize: 13
        }
    }

    // 4. The settings drawer over a layer whose tap closes it; made afresh at every opening.
    Loader {
        id: settingsLayer
        anchors.fill: parent
        active: mapState.settingsOpen
        sourceComponent: Item {
            readonly property Item drawer: settingsDrawer
            MouseArea {
                objectName: "brainSettingsLayer"
                anchors.fill: parent
                onClicked: mapState.closeSettings()
            }
            BrainSettings {
                id: settingsDrawer
                brain: mapState
                x: mapState.placeClear(Qt.rect(parent.width - screen.rightInset - width, y, width, height),
                                       screen.covered, Qt.rect(0, y, parent.width, height)).x
                y: screen.topRightInset
                height: parent.height - y
                onClosed: mapState.closeSettings()
            }
        }
    }

    // 5. A layout re-run under way.
    Rectangle {
        id: recalculating
        objectName: "brainRecalculating"
        visible: mapState.recalculating
        anchors.fill: parent
        color: "#80000000"
        MouseArea { anchors.fill: parent }
        Column {
            anchors.centerIn: parent
            spacing: 12
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 30
                height: 30
                Rectangle {
                    anchors.fill: parent
                    radius: 15
                    color: "transparent"
                    border.width: 2
                    border.color: Qt.rgba(screen.cyan.r, screen.cyan.g, screen.cyan.b, 0.2)
                }
                Rectangle {
                    id: spinner
                    width: 8
                    height: 8
                    radius: 4
                    x: 11
                    y: -3
                    color: screen.cyan
                    transform: Rotation { origin.x: 4; origin.y: 18; angle: turn.phase * 360 }
                }
                SteppedPhase {
                    id: turn
                    period: 1000
                    running: mapState.recalculating
                }
            }
            Text {
                objectName: "brainRecalculatingText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "RECALCULATING…"
                textFormat: Text.PlainText
                color: screen.cyan
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 10
                font.letterSpacing: 2
            }
        }
    }
}
