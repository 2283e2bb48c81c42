import QtQuick
import QuenMark

// A section that shows one panel built from the chain feed, in a scrolling list with 120 px free
// below. The panel is made once; a tick of the feed re-binds it, never makes a new one.
Flickable {
    id: section
    objectName: "soonSection"

    property Component panel
    // Or the panel's file and the values its properties start with.
    property url panelSource
    property var panelProperties: ({})
    property QtObject feed: null

    contentWidth: width
    contentHeight: loader.height + 12 + 120
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Loader {
        id: loader
        objectName: "soonSectionPanel"
        x: 12
        y: 12
        width: section.width - 24
        sourceComponent: section.panel
        Component.onCompleted: if (!section.panel && section.panelSource.toString() !== "")
            setSource(section.panelSource, section.panelProperties)
        onLoaded: {
            item.width = Qt.binding(() => loader.width)
            if ("feed" in item)
                item.feed = Qt.binding(() => section.feed)
        }
    }
}
