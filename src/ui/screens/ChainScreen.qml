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
    }

    Component {
        id: bodyComponent
        ChainBody {
            id: one
            objectName: "chainBody"
            width: stage.width
            height: stage.height
            property bool leaving: false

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
                fadeOut.start()
            }
        }
    }

    function show(fade) {
        if (!stage)
            return
        if (currentBody && !fade) {
            currentBody.body = screenModel.body
            return
        }
        const old = currentBody
        // The same chip keeps its scroll position across a new block.
        const keep = old && old.panel === screenModel.body.panel ? old.contentY : 0
        currentBody = bodyComponent.createObject(stage, { body: screenModel.body, opacity: old ? 0 : 1 })
        currentBody.contentY = Math.min(keep, Math.max(0, currentBody.contentHeight - currentBody.height))
        if (old) {
            currentBody.enter()
            old.leave()
        }
    }

    Component.onCompleted: {
        if (!screen.feed && screen.followRoot)
            screenModel.root = OrvaneProvider
        if (!currentBody)
            show(true)
    }
}
