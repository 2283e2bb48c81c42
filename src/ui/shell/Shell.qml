import QtQuick
import QuenMark

// The phone shell: the top bar and the status bar, the section area and the bottom bar, on the
// HUD background. The section area shows the wallet gate while the wallet is locked (no bottom
// bar then), the boot view while it is unlocked and the root notifier connects, and otherwise the
// section of the current tab inside the HUD corner marks. A new view (a new key: "gate", "boot"
// or a section's label) fades and slides in over 320 ms while the old one fades out; the same key
// keeps its view. The decisions are ShellModel's.
Rectangle {
    id: shell
    objectName: "shell"

    // The root notifier; the singleton unless a test gives another.
    property QtObject root: OrvaneProvider
    // The chain feed; the process-wide feed of the root notifier unless a test gives one.
    property QtObject feed: null
    readonly property alias model: shellModel
    readonly property alias bars: barsModel
    property Item current: null

    // The HUD background covers the whole shell with the page colour; a fill of its own under it
    // would be drawn again on every frame for nothing.
    color: "transparent"

    ShellModel {
        id: shellModel
        root: shell.root
        onBodyChanged: shell.show(true)
    }

    ShellBarsModel {
        id: barsModel
        root: shell.root
        feed: shell.feed
        onOpenSheet: shell.openSheet()
    }

    HudBackground {
        anchors.fill: parent

        Item {
            anchors.fill: parent

            Topbar {
                id: topbar
                anchors { left: parent.left; right: parent.right; top: parent.top }
                bars: barsModel
                onBellTapped: barsModel.bellTapped()
            }

            Statusbar {
                id: statusbar
                anchors { left: parent.left; right: parent.right; top: topbar.bottom }
                bars: barsModel
            }

            Item {
                id: area
                objectName: "sectionArea"
                anchors { left: parent.left; right: parent.right; top: statusbar.bottom; bottom: nav.top }
                clip: true
            }

            // Made while the bar shows, not hidden at the gate, and from its file: the gate loads
            // neither the bar nor its middle button.
            Loader {
                id: nav
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: shellModel.bottomBar ? 62 : 0
                active: shellModel.bottomBar
                Component.onCompleted: setSource(Qt.resolvedUrl("BottomNav.qml"), { shell: shellModel })
            }
        }
    }

    // The notification sheet, made when the bell first opens it: a Qt Quick Controls drawer, which
    // the start then need not load.
    property QtObject sheet: null
    function openSheet() {
        if (!sheet) {
            const made = Qt.createComponent("NotifSheet.qml").createObject(shell, { parent: shell, root: shell.root })
            if (!made)
                return
            made.root = Qt.binding(() => shell.root)
            sheet = made
        }
        sheet.open()
    }

    Component.onCompleted: show(false)

    // Puts the view of the current key in the section area; the old view fades out and goes.
    function show(animate) {
        const key = shellModel.bodyKey
        if (current && current.key === key)
            return
        const old = current
        current = host.createObject(area, { key: key, animate: animate && old !== null })
        if (old)
            old.leave(animate)
        // LOCK: once the open wallet's screens have faded out and gone, their memory goes back;
        // so does the gate's once it has gone after the unlock.
        if (old && (key === "gate" || old.key === "gate"))
            giveBackLater.restart()
    }

    Timer {
        id: giveBackLater
        // The fade takes 320 ms; the deletions follow it.
        interval: 1000
        onTriggered: shellModel.giveBack(shell.Window.window)
    }

    Component {
        id: host
        Item {
            id: view
            objectName: "sectionHost"
            property string key
            property bool animate: false
            width: area.width
            height: area.height
            opacity: animate ? 0 : 1
            x: animate ? area.width * 0.04 : 0

            Component.onCompleted: if (animate) enter.start()

            function leave(animated) {
                objectName = "sectionHostLeaving"
                enabled = false
                if (animated)
                    exit.start()
                else
                    destroy()
            }

            ParallelAnimation {
                id: enter
                NumberAnimation { target: view; property: "opacity"; to: 1; duration: 320; easing.type: Easing.OutCubic }
                NumberAnimation { target: view; property: "x"; to: 0; duration: 320; easing.type: Easing.OutCubic }
            }
            SequentialAnimation {
                id: exit
                NumberAnimation { target: view; property: "opacity"; to: 0; duration: 320; easing.type: Easing.InCubic }
                ScriptAction { script: view.destroy() }
            }

            // The boot view is built from its file: a start at the gate loads it not.
            Loader {
                anchors.fill: parent
                Component.onCompleted: {
                    if (view.key === "boot")
                        source = Qt.resolvedUrl("BootView.qml")
                    else
                        sourceComponent = view.key === "gate" ? gateView : sectionView
                }
            }

            Component {
                id: sectionView
                HudCorners {
                    markColor: "#2200d4ff"
                    markSize: 18
                    // Each section is built from its file when it first shows, so that the shell
                    // (and with it the locked gate) loads none of them, nor what they import.
                    ViewGuard {
                        objectName: "sectionGuard"
                        anchors.fill: parent
                        properties: shell.sectionProperties(view.key)
                        source: shell.sectionSource(view.key)
                        onItemChanged: if (item) shell.sectionBuilt(view.key, item)
                    }
                }
            }
        }
    }

    Component { id: gateView; ViewGuard { objectName: "gateGuard"; sourceComponent: gateBody } }
    Component {
        id: gateBody
        Gate {
            root: shell.root
            onHoldsGateChanged: shellModel.gateHeld = holdsGate
            onRestored: (text) => shellModel.toonWallet(text)
        }
    }

    function sectionSource(label) {
        switch (label) {
        case "CHAT": return Qt.resolvedUrl("../chat/ChatPanel.qml")
        case "WALLET": return Qt.resolvedUrl("WalletPanelScreen.qml")
        case "WORLD": return Qt.resolvedUrl("WorldSection.qml")
        case "MARKET": return Qt.resolvedUrl("../market/MarketSection.qml")
        default: return Qt.resolvedUrl("SoonSection.qml")
        }
    }

    function sectionProperties(label) {
        switch (label) {
        case "CHAT": return { objectName: "chatSection", root: shell.root, feed: barsModel.feed, bottomInset: 14 }
        case "WALLET": return { root: shell.root }
        case "WORLD": return { root: shell.root, feed: barsModel.feed }
        case "MARKET": return { root: shell.root, feed: barsModel.feed, bottomCover: 14 }
        default: return {
            objectName: "appsSection", feed: barsModel.feed,
            panelSource: Qt.resolvedUrl("../apps/AppsPanel.qml"), panelProperties: { root: shell.root }
        }
        }
    }

    // The bindings a section written in place would have had, once it is built.
    function sectionBuilt(label, section) {
        if (label !== "WALLET") {
            section.feed = Qt.binding(() => barsModel.feed)
            return
        }
        // The gate's last word, said once.
        const notice = shellModel.takeWalletNotice()
        if (notice !== "") {
            section.model.showStatus(notice)
            section.revealStatus()
        }
    }
}
