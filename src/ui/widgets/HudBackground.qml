import QtQuick
import QuenMark

// The animated backdrop every section sits on, in five layers from the bottom up: the page fill,
// the dot grid, the ambient glows with their sweep band, the scanlines, and the child on top.
// The first four are one painted picture (HudBackdropPainter); only the ambient layer moves.
Item {
    id: background

    default property alias content: contentLayer.data
    // The animation value t in [0, 1), one period in 18 s. Tests hold it still with animated: false.
    property alias phase: backdrop.phase
    property bool animated: true

    HudBackdropPainter {
        id: backdrop
        objectName: "hudBackdrop"
        anchors.fill: parent
        color: OrvaneTheme.pageBackground

        NumberAnimation on phase {
            from: 0
            to: 1
            duration: 18000
            loops: Animation.Infinite
            running: background.animated && background.visible
        }
    }

    Item {
        id: contentLayer
        anchors.fill: parent
    }
}
