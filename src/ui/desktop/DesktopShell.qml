import QtQuick
import QtQuick.Window
import QuenMark

// The desktop HUD shell: the brain screen (or the world page) as the living background under the
// top bar, the launcher bar on the left, the voice buttons and the speech overlay, up to ten panel
// windows (a focus slot, a dock column, floating windows), the zoom overlay and the scanlines.
// Every decision is DesktopShellState's; this file lays out, binds and reports back the area's
// size, the floating windows' heights and the frames drawn.
Item {
    id: shell
    objectName: "desktopShell"

    property QtObject root: OrvaneProvider
    // The chain feed; the process-wide feed of the root notifier unless a test gives one.
    property QtObject feed: null
    readonly property alias model: shellState
    readonly property QtObject chainFeed: topBar.model.feed
    // A word for the wallet (the gate's "wallet restored"): its window opens, and its panel says
    // it once.
    property string walletNotice: ""
    function showWalletNotice(text) {
        walletNotice = text
        shellState._summon("wallet")
    }

    DesktopShellState {
        id: shellState
        objectName: "desktopShellState"
        root: shell.root
        brain: brainLoader.item ? brainLoader.item.model : null
        onPulse: (label) => { if (brainLoader.item) brainLoader.item.pulseStream(label) }
        onHeard: (text) => { if (brainLoader.item) brainLoader.item.inputStream(text) }
    }

    Component.onCompleted: {
        shellState.setArea(width, height)
        shellState.start()
    }
    Component.onDestruction: shellState.stop()
    onWidthChanged: shellState.setArea(width, height)
    onHeightChanged: shellState.setArea(width, height)

    // A notifier whose list of notifications grew pulses the map once.
    Connections {
        target: shell.root
        function onChanged() { shellState.noteNotifications(shell.root.notifications.length) }
    }

    FrameWatch {
        window: shell.Window.window
        onSwapped: shellState.frameDrawn()
    }

    // A panel's drag, once its header began it, follows the pointer at the window.
    PanelDrag {
        window: shell.Window.window
        shell: shellState
    }

    // The backdrop is the only fill under everything (the shell adds none of its own); where the
    // brain map's opaque picture covers it, below the top bar, it is not drawn at all.
    HudBackground {
        objectName: "desktopBackground"
        anchors.fill: parent
        drawnHeight: brainLoader.visible && brainLoader.item && brainLoader.item.coversAll
            ? topBar.height : height

        Column {
            anchors.fill: parent

            DesktopTopBar {
                id: topBar
                width: parent.width
                root: shell.root
                feed: shell.feed
            }

            Item {
                id: mainArea
                objectName: "desktopMainArea"
                width: parent.width
                height: parent.height - topBar.height

                Loader {
                    id: brainLoader
                    objectName: "desktopBrainLayer"
                    anchors.fill: parent
                    visible: !shellState.worldShown
                    sourceComponent: Component {
                        BrainScreen {
                            objectName: "desktopBrainScreen"
                            root: shell.root
                            listenLevel: shellState.listenLevel
                            speakLevel: shellState.speakLevel
                            scanlines: shell.linesBaked
                            // What it can press stays clear of the launcher, the dock column and
                            // the voice buttons.
                            leftInset: launcher.width
                            rightInset: shell.dockInset
                            topRightInset: voice.y + voice.height + 8 - mainArea.y
                            covered: shell.panelAreas
                            onUserText: (text) => shellState._detect(text)
                            onReply: (text) => shellState._onReply(text)
                        }
                    }
                }

                // The page beside the launcher and the dock column, which would cover its edges.
                Loader {
                    id: worldLoader
                    objectName: "desktopWorldLayer"
                    x: launcher.width
                    width: parent.width - launcher.width - shell.dockInset
                    height: parent.height
                    active: shellState.worldBuilt
                    visible: shellState.worldShown
                    sourceComponent: Component {
                        WorldScreen { objectName: "desktopWorldScreen"; root: shell.root }
                    }
                }

                // Over the brain map (not its chat panel, nor the world page), and below what
                // the map's ring draws under it (its bracket and wave arcs reach 24 beyond it),
                // which a low map (the chat open, a small window) brings down to the hint; when
                // the map has no room left below the ring, not shown.
                Hint {
                    id: hint
                    objectName: "desktopHint"
                    readonly property real mapHeight: brainLoader.item ? brainLoader.item.mapHeight : parent.height
                    readonly property real ringBottom: 0.44 * mapHeight + Math.min(0.42 * parent.width, 0.43 * mapHeight) + 24
                    visible: shellState.open.length === 0 && !shellState.worldShown && y + height <= mapHeight
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: Math.max(mapHeight / 2 + 0.82 * (mapHeight / 2) - height / 2, ringBottom + 4)
                }
            }
        }

        SpeechOverlay {
            id: speech
            objectName: "speechOverlay"
            visible: !shellState.worldShown
            x: 90
            y: 70
            width: shell.width - 180
            speechUser: shellState.speechUser
            speechReply: shellState.speechReply
        }

        VoiceButtons {
            id: voice
            objectName: "voiceButtons"
            anchors.right: parent.right
            anchors.rightMargin: 18
            y: 62
            voiceOn: shellState.voiceOn
            onToggle: shellState.toggleVoice()
        }

        LauncherBar {
            id: launcher
            objectName: "launcherBar"
            z: 50
            x: 0
            y: 64
            height: shell.height - 64 - 12
            openIds: shellState.open
            panels: shellState.panels
            worldShown: shellState.worldShown
            onSummon: (id) => shellState._summon(id)
            onOpenAll: shellState._openAllArranged()
            onCloseAll: shellState._closeAll()
            onToggleWorld: shellState.toggleWorld()
        }

        // The panel windows: the focus slot, the dock column, the floating windows above both.
        Repeater {
            model: shellState.focusSlot
            delegate: Item {
                id: slot
                required property string panelId
                required property real maxHeight
                required property real placeWidth
                readonly property rect restArea: Qt.rect(x, y - mainArea.y, width, height)
                x: 64
                y: 70
                width: placeWidth
                height: focusWin.height
                Component.onCompleted: shell.addPanelItem(slot)
                Component.onDestruction: shell.dropPanelItem(slot)
                DesktopPanel {
                    id: focusWin
                    objectName: "focus-" + slot.panelId
                    panelId: slot.panelId
                    width: slot.placeWidth
                    maxHeight: slot.maxHeight
                    focused: true
                    restY: slot.y
                }
            }
        }

        // The dock column starts below the voice buttons, which would lie over its first window's
        // buttons, and is no higher than its windows: below them the map takes the pointer.
        Flickable {
            id: dock
            objectName: "desktopDock"
            visible: shellState.dock.count > 0
            anchors.right: parent.right
            anchors.rightMargin: 16
            y: Math.max(70, voice.y + voice.height + 8)
            width: 400
            height: Math.min(shell.height - y - 16, dockColumn.height)
            contentWidth: width
            contentHeight: dockColumn.height
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: dockColumn
                width: dock.width
                spacing: 12
                Repeater {
                    model: shellState.dock
                    delegate: Item {
                        id: docked
                        required property string panelId
                        required property real maxHeight
                        width: 400
                        height: dockWin.height
                        // Where its title bar stands while the column rests at its top, if the
                        // column shows it (the column keeps to the right edge): no floating
                        // window lies over it.
                        readonly property real headerY: dock.y + docked.y
                        readonly property real headerWidth: docked.y + 38 <= dock.height ? width : 0
                        onHeaderYChanged: shellState._dockHeader(panelId, headerY, headerWidth)
                        onHeaderWidthChanged: shellState._dockHeader(panelId, headerY, headerWidth)
                        Component.onCompleted: shellState._dockHeader(panelId, headerY, headerWidth)
                        DesktopPanel {
                            id: dockWin
                            objectName: "dock-" + docked.panelId
                            panelId: docked.panelId
                            width: 400
                            maxHeight: docked.maxHeight
                            restY: dock.y + docked.y - dock.contentY
                        }
                    }
                }
            }
        }

        Repeater {
            model: shellState.floating
            delegate: Item {
                id: floater
                required property int index
                required property string panelId
                required property real placeX
                required property real placeY
                required property real placeWidth
                required property real maxHeight
                required property bool focused
                required property bool tile
                required property real cutHeight
                // Its height as it would be without the arrangement's cut, which the shell measures.
                readonly property real wholeHeight: Math.min(maxHeight, floatWin.wholeHeight)
                // Where it stands once a glide has ended.
                readonly property rect restArea: Qt.rect(placeX, placeY - mainArea.y, placeWidth, height)
                z: index
                x: placeX
                y: placeY
                width: placeWidth
                height: floatWin.height
                // Glides to a new place, except while it is the one being dragged.
                Behavior on x {
                    enabled: shellState.dragging !== floater.panelId
                    NumberAnimation { duration: 480; easing.type: Easing.OutCubic }
                }
                Behavior on y {
                    enabled: shellState.dragging !== floater.panelId
                    NumberAnimation { duration: 480; easing.type: Easing.OutCubic }
                }
                onWholeHeightChanged: shellState._measure(panelId, wholeHeight)
                Component.onCompleted: {
                    shellState._measure(panelId, wholeHeight)
                    shell.addPanelItem(floater)
                }
                Component.onDestruction: {
                    shellState._measure(panelId, -1)
                    shell.dropPanelItem(floater)
                }
                DesktopPanel {
                    id: floatWin
                    objectName: "float-" + floater.panelId
                    panelId: floater.panelId
                    width: floater.placeWidth
                    maxHeight: floater.cutHeight > 0 ? Math.min(floater.maxHeight, floater.cutHeight) : floater.maxHeight
                    cut: floater.cutHeight > 0 && floater.cutHeight < floater.wholeHeight
                    focused: floater.focused
                    tile: floater.tile
                    restFraction: Qt.point(floater.placeX - Math.floor(floater.placeX),
                                           floater.placeY - Math.floor(floater.placeY))
                    restY: floater.placeY
                }
            }
        }

        // The zoom overlay: the tile's full window over a dimmed desktop.
        Rectangle {
            objectName: "desktopZoom"
            z: 100
            anchors.fill: parent
            visible: shellState.zoomed !== ""
            color: "#c0000208"
            MouseArea {
                anchors.fill: parent
                onClicked: shellState._unzoom()
            }
            Loader {
                active: parent.visible
                anchors.centerIn: parent
                sourceComponent: Component {
                    PanelWindow {
                        objectName: "zoomedWindow"
                        readonly property var zdef: shellState.panelDef(shellState.zoomed)
                        def: zdef
                        width: zdef.wide ? 540 : 480
                        maxHeight: shell.height * 0.88
                        focused: true
                        canPin: false
                        canCollapse: false
                        canDrag: false
                        feed: shell.chainFeed
                        root: shell.root
                        onCloseTapped: shellState._unzoom()
                        // Taps on the window stay on it.
                        MouseArea { anchors.fill: parent; z: -1 }
                    }
                }
            }
        }
    }

    // Full pages (the world page's game screen, the wallet's and the apps' pages) open over the
    // whole shell below the top bar, on the one page stack (Pages), as over the phone shell.
    PageStackHost {
        objectName: "desktopPages"
        z: 200
        y: topBar.height
        width: parent.width
        height: parent.height - topBar.height
    }

    // A panel window wired to the shell's operations.
    component DesktopPanel: PanelWindow {
        id: panelWin
        property string panelId
        def: shellState.panelDef(panelId)
        pinned: shellState.pinned.indexOf(panelId) >= 0
        collapsed: !tile && shellState.collapsed.indexOf(panelId) >= 0
        feed: shell.chainFeed
        root: shell.root
        scanlines: shell.linesBaked
        onCloseTapped: shellState._close(panelId)
        onTapped: tile ? shellState._zoom(panelId) : shellState._focus(panelId)
        onPinTapped: shellState._togglePin(panelId)
        onCollapseTapped: shellState._toggleCollapse(panelId)
        onDragStarted: (x, y) => shellState._dragStart(panelId, x, y)
        onDragEnded: shellState._dragEnd(panelId)
        onBodyItemChanged: {
            if (panelId === "wallet" && !tile && bodyItem && shell.walletNotice !== "") {
                bodyItem.model.showStatus(shell.walletNotice)
                bodyItem.revealStatus()
                shell.walletNotice = ""
            }
        }
    }

    // The scanlines over everything. The brain map and the panel windows draw them into their own
    // pictures while the map covers the main area (and no zoom dims it): the overlay then covers
    // only the top bar's band and what lies over the map outside a panel window. On a software
    // rasteriser lines on every fourth row of the whole window cost about one more layer over it.
    // The room the dock column takes from the right edge while it shows.
    readonly property real dockInset: dock.visible ? dock.width + dock.anchors.rightMargin : 0

    // The panel windows of the focus slot and the floating ones, and what every open window covers
    // of the main area (in its coordinates, a floating one where it comes to rest): the brain map
    // keeps what can be pressed clear of them.
    property var panelItems: []
    function addPanelItem(item) { panelItems = panelItems.concat([item]) }
    function dropPanelItem(item) { panelItems = panelItems.filter(other => other !== item) }
    readonly property var panelAreas: {
        const areas = panelItems.map(item => item.restArea)
        if (dock.visible)
            areas.push(Qt.rect(dock.x, dock.y - mainArea.y, dock.width, dock.height))
        return areas
    }

    readonly property bool linesBaked: brainLoader.visible && brainLoader.item !== null
        && brainLoader.item.coversAll && shellState.zoomed === ""

    // An item's rectangle in the shell, grown by `margin` (a glow around it), or none while hidden.
    // Called from a binding, it makes the binding follow the item's place and size.
    function areaOf(item, margin) {
        if (!item || !item.visible || item.width <= 0 || item.height <= 0 || isNaN(item.x + item.y))
            return null
        const at = item.mapToItem(shell, 0, 0)
        return Qt.rect(at.x - margin, at.y - margin, item.width + 2 * margin, item.height + 2 * margin)
    }

    ScanlinePainter {
        objectName: "desktopScanlines"
        anchors.fill: parent
        z: 1000
        whole: !shell.linesBaked
        areas: {
            if (!shell.linesBaked)
                return []
            const over = [shell.areaOf(launcher, 0), shell.areaOf(voice, 24), shell.areaOf(speech, 24),
                          shell.areaOf(hint, 0)]
            const brainItems = brainLoader.item.overMap
            for (let i = 0; i < brainItems.length; ++i)
                over.push(shell.areaOf(brainItems[i], 0))
            return [Qt.rect(0, 0, shell.width, topBar.height)].concat(over.filter(a => a !== null))
        }
    }
}
