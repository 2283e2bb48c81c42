import QtQuick
import QuenMark

// A pulsing green dot with a growing ring while on; a static dim red dot while off. The animation
// (2 s, stepped with the other repeating HUD animations) moves only while on: the off dot does
// not read it.
Item {
    id: dot

    property bool on: false
    // The animation value v in [0, 1). Tests hold it still with animated: false.
    property alias phase: painter.phase
    property bool animated: true

    implicitWidth: on ? 16 : 7
    implicitHeight: on ? 16 : 7

    StatusDotPainter {
        id: painter
        objectName: "statusDotPainter"
        // Room for the dot's glow beyond the 16 x 16 box.
        anchors.centerIn: parent
        width: 40
        height: 40
        on: dot.on
        phase: clock.phase
    }

    SteppedPhase {
        id: clock
        period: 2000
        running: dot.animated && dot.on
    }
}
