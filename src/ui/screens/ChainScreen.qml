import QtQuick
import QuenMark

// The compact explorer of the own chain: four chips and, below them, the panel of the selected
// chip, fed by the chain feed. A new body key (another chip, a new block, the node lost or found
// again) cross-fades the new body over the old one in 220 ms; a poll that keeps the key updates the
// panel in place. The decisions are ChainScreenModel's.
Item {
    id: screen
    objectName: "chainScreen"

    // The feed to show. Without one the screen follows the process-wide feed of the root notifier,
    // unless followRoot is false (a host that hands the feed in later).
    property QtObject feed: null
    property bool followRoot: true
    readonly property alias model: screenModel
    // The body on show (a body fading out is no longer current).
    property Item currentBody: null

    ChainScreenModel {
        id: screenModel
        feed: screen.feed
        onBodyChanged: (fade) => screen.show(fade)
    }

    Row {
        id: chips
        objectName: "chainChips"
        x: 12
        y: 8
        width: screen.width - 24
        spacing: 6

        Repeater {
            model: screenModel.chips
            ChainChip {
                objectName: "chainChip" + index
                caption: modelData
                selected: index === screenModel.selected
                onTapped: screenModel.select(index)
            }
        }
    }

    Item {
        id: stage
        objectName: "chainStage"
        anchors.top: chips.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        // The bodies: the current one (which only carries its body and the fade-in opacity) and
        // those on their way out, each a still picture of the live list as it was, under it.
        Item {
            id: faded
            anchors.fill: parent
        }

        // The one live list, shown at the current body's opacity. Building a whole panel for every
        // new block cost more than a frame; a picture of the old list costs one paint of it.
        Item {
            anchors.fill: parent
            opacity: screen.currentBody ? screen.currentBody.opacity : 0

            ChainBody {
                id: liveList
                objectName: "chainLiveBody"
                anchors.fill: parent
            }
        }
    }

    // The body the live list takes once the picture of its old state has been taken, and the body
    // whose picture that is.
    property var pendingBody: null
    property Item capturing: null

    // The picture is taken with the next frame; a screen that draws no frames (hidden) moves on
    // without it.
    Timer {
        id: captureTimeout
        interval: 100
        onTriggered: screen.pictureTaken(screen.capturing)
    }

    Component {
        id: bodyComponent
        Item {
            id: one
            objectName: "chainBody"
            anchors.fill: parent
            property var body
            property bool leaving: false

            ShaderEffectSource {
                anchors.fill: parent
                visible: one.leaving
                sourceItem: one.leaving ? liveList : null
                // Taken once, at the first frame after the body left: the list as it was then.
                live: false
                onScheduledUpdateCompleted: screen.pictureTaken(one)
            }

            NumberAnimation on opacity {
                id: fadeIn
                running: false
                from: 0
                to: 1
                duration: 220
            }
            NumberAnimation {
                id: fadeOut
                target: one
                property: "opacity"
                to: 0
                duration: 220
                onFinished: one.destroy()
            }
            function enter() { fadeIn.start() }
            function leave() {
                leaving = true
                objectName = "chainBodyLeaving"
                fadeIn.stop()
                fadeOut.start()
            }
        }
    }

    function show(fade) {
        if (!stage)
            return
        if (currentBody && !fade) {
            currentBody.body = screenModel.body
            if (pendingBody)
                pendingBody = screenModel.body
            else
                liveList.body = screenModel.body
            return
        }
        const old = currentBody
        currentBody = bodyComponent.createObject(faded, { body: screenModel.body, opacity: old ? 0 : 1 })
        if (!old) {
            deliver(screenModel.body)
            return
        }
        // The live list keeps the old body until its picture is taken (see pictureTaken).
        pendingBody = screenModel.body
        capturing = old
        captureTimeout.restart()
        currentBody.enter()
        old.leave()
    }

    function pictureTaken(body) {
        if (body !== capturing || !pendingBody)
            return
        const next = pendingBody
        pendingBody = null
        capturing = null
        captureTimeout.stop()
        deliver(next)
    }

    function deliver(body) {
        // The same chip keeps its scroll position across a new block.
        const keep = liveList.body && liveList.body.panel === body.panel ? liveList.contentY : 0
        liveList.body = body
        liveList.contentY = Math.min(keep, Math.max(0, liveList.contentHeight - liveList.height))
    }

    Component.onCompleted: {
        if (!screen.feed && screen.followRoot)
            screenModel.root = OrvaneProvider
        if (!currentBody)
            show(true)
    }
}
