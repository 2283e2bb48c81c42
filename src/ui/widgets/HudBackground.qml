import QtQuick
import QuenMark

// The animated backdrop every section sits on, in five layers from the bottom up: the page fill,
// the dot grid, the ambient glows with their sweep band, the scanlines, and the child on top.
// The first four are HudBackdrop's; only the ambient layer moves, at the stepped rate of the
// repeating HUD animations (its glows drift over 18 s: the eye sees no steps).
Item {
    id: background

    default property alias content: contentLayer.data
    // The animation value t in [0, 1), one period in 18 s. Tests hold it still with animated: false.
    property alias phase: backdrop.phase
    property bool animated: true

    // How far down from the top the backdrop is drawn: below that an opaque layer of the host
    // covers it (the desktop's brain map), and a frame spends nothing on pixels nobody sees. The
    // backdrop keeps its full size, so what shows above is the same.
    property real drawnHeight: height

    Item {
        width: background.width
        height: Math.min(background.height, Math.max(0, background.drawnHeight))
        clip: height < background.height

        HudBackdrop {
            id: backdrop
            objectName: "hudBackdrop"
            width: background.width
            height: background.height
            color: OrvaneTheme.pageBackground
            phase: clock.phase
        }
    }

    SteppedPhase {
        id: clock
        period: 18000
        running: background.animated
    }

    Item {
        id: contentLayer
        anchors.fill: parent
    }
}
