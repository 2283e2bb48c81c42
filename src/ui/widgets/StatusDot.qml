import QtQuick
import QuenMark

// A pulsing green dot with a growing ring while on; a static dim red dot while off. The animation
// (2 s) runs in both states, only the on state shows it.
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

        NumberAnimation on phase {
            from: 0
            to: 1
            duration: 2000
            loops: Animation.Infinite
            running: dot.animated && dot.visible
        }
    }
}
