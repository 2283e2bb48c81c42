import QtQuick
import QuenMark

// The animated backdrop every section sits on, in five layers from the bottom up: the page fill,
// the dot grid, the ambient glows with their sweep band, the scanlines, and the child on top.
// The grid and the scanlines are painted once per size; only the ambient layer moves.
Item {
    id: background

    default property alias content: contentLayer.data
    // The animation value t in [0, 1), one period in 18 s. Tests hold it still with animated: false.
    property alias phase: ambient.phase
    property bool animated: true

    Rectangle {
        anchors.fill: parent
        color: OrvaneTheme.pageBackground
    }

    HudDotGridPainter {
        anchors.fill: parent
    }

    HudAmbientPainter {
        id: ambient
        objectName: "hudAmbient"
        anchors.fill: parent

        NumberAnimation on phase {
            from: 0
            to: 1
            duration: 18000
            loops: Animation.Infinite
            running: background.animated && background.visible
        }
    }

    HudScanlinePainter {
        anchors.fill: parent
    }

    Item {
        id: contentLayer
        anchors.fill: parent
    }
}
