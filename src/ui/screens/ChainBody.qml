import QtQuick
import QuenMark

// The live list of the chain screen: the selected chip's panel as the only item of a vertical
// scroll list, 24 px of space below it. The screen keeps one of these for its whole life and hands
// it each new body; a poll that keeps the panel updates the panel in place, another chip swaps the
// panel. The cross-fade is the screen's: it fades a picture of the old list out over this one.
Flickable {
    id: flick

    // {panel, key, view}; null until the screen hands over its first body.
    property var body: null
    readonly property int panel: flick.body ? flick.body.panel : 0

    contentWidth: width
    contentHeight: content.height + 24
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Item {
        id: content
        x: 12
        width: flick.width - 24
        height: loader.item ? loader.item.implicitHeight : 0

        Loader {
            id: loader
            width: parent.width
            active: flick.body !== null
            sourceComponent: [consensus, health, blocks, accounts][flick.panel]
        }
    }

    Component {
        id: consensus
        ConsensusPanel { objectName: "consensusPanel"; view: flick.body.view }
    }
    Component {
        id: health
        HealthPanel { objectName: "healthPanel"; view: flick.body.view }
    }
    Component {
        id: blocks
        BlocksPanel { objectName: "blocksPanel"; view: flick.body.view }
    }
    Component {
        id: accounts
        AccountsPanel { objectName: "accountsPanel"; view: flick.body.view }
    }
}
