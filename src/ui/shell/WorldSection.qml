import QtQuick
import QuenMark

// The WORLD section: the world page, and for developers the tab bar with BRAIN, CHAIN and
// LIMITS. A tab's view is built when first selected and then kept alive while others show.
Item {
    id: section
    objectName: "worldSection"

    property QtObject feed: null
    // The root notifier, for the world page's game links.
    property QtObject root: null
    readonly property alias model: world

    WorldSectionModel { id: world }

    SectionTabs {
        id: tabs
        objectName: "worldTabs"
        visible: world.tabs
        x: 12
        y: 12
        width: section.width - 24
        labels: world.labels
        icons: world.icons
        index: world.index
        accent: OrvaneTheme.violet
        onSelect: (i) => world.choose(i)
    }

    Item {
        id: stack
        anchors.top: world.tabs ? tabs.bottom : parent.top
        anchors.topMargin: world.tabs ? 4 : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Repeater {
            model: 4
            Loader {
                id: page
                objectName: "worldPage" + index
                required property int index
                anchors.fill: parent
                active: world.shown[index] === true
                visible: world.index === index
                sourceComponent: [worldPage, brainPage, chainPage, limitsPage][index]
            }
        }
    }

    // The world page; the section keeps it alive while other tabs show, so the page is not
    // loaded again.
    Component {
        id: worldPage
        WorldScreen {
            objectName: "worldScreen"
            root: section.root
        }
    }

    // The brain screen, without hooks and with both voice levels at rest.
    Component {
        id: brainPage
        BrainScreen {
            objectName: "worldBrainScreen"
            root: section.root
        }
    }

    Component {
        id: chainPage
        ChainScreen {
            objectName: "worldChainScreen"
            feed: section.feed
        }
    }

    Component {
        id: limitsPage
        Flickable {
            objectName: "worldLimits"
            contentWidth: width
            contentHeight: limits.height + 12 + 120
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            LimitsPanel {
                id: limits
                x: 12
                y: 12
                width: parent.width - 24
            }
        }
    }
}
