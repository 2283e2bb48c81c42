import QtQuick
import QuenMark

// One body of the chain screen: the selected chip's panel as the only item of a vertical scroll
// list, 24 px of space below it. A body keeps the view it was given; the screen gives it a new one
// while its key stays the same and fades in a new body when the key changes.
Flickable {
    id: flick

    property var body: ({ panel: 0, key: "", view: ({}) })
    readonly property int panel: flick.body.panel
    readonly property string key: flick.body.key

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
