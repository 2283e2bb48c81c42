import QtQuick
import QuenMark

// The child with four corner marks on top, inset 4 pixels, each opening towards the middle.
Item {
    id: corners

    default property alias content: contentLayer.data
    property color markColor: "#2200d4ff"
    property real markSize: 18

    readonly property real inset: 4

    Item {
        id: contentLayer
        anchors.fill: parent
    }

    HudCornerPainter {
        objectName: "cornerTopLeft"
        color: corners.markColor
        markSize: corners.markSize
        x: corners.inset - margin
        y: corners.inset - margin
    }
    HudCornerPainter {
        objectName: "cornerTopRight"
        color: corners.markColor
        markSize: corners.markSize
        mirrorHorizontally: true
        x: corners.width - corners.inset - width + margin
        y: corners.inset - margin
    }
    HudCornerPainter {
        objectName: "cornerBottomLeft"
        color: corners.markColor
        markSize: corners.markSize
        mirrorVertically: true
        x: corners.inset - margin
        y: corners.height - corners.inset - height + margin
    }
    HudCornerPainter {
        objectName: "cornerBottomRight"
        color: corners.markColor
        markSize: corners.markSize
        mirrorHorizontally: true
        mirrorVertically: true
        x: corners.width - corners.inset - width + margin
        y: corners.height - corners.inset - height + margin
    }
}
