import QtQuick
import QtQuick.Shapes
import QtQuick.Window
import QuenMark

// A small progress ring: three quarters of a circle that turns while it is shown (and the window
// is not minimised). It turns in steps (15 a second), which the eye takes for a smooth turn at a
// quarter of the frames.
Item {
    id: ring

    property color color: OrvaneTheme.accent
    property real size: 13

    implicitWidth: size
    implicitHeight: size

    Shape {
        anchors.fill: parent
        rotation: turn.angle
        ShapePath {
            strokeColor: ring.color
            strokeWidth: 1.6
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.size / 2
                centerY: ring.size / 2
                radiusX: ring.size / 2 - 1
                radiusY: ring.size / 2 - 1
                startAngle: 0
                sweepAngle: 270
            }
        }
    }

    Timer {
        id: turn
        property real angle: 0
        interval: 66
        repeat: true
        running: ring.visible && ring.Window.window !== null && ring.Window.window.visibility !== Window.Minimized
        onTriggered: angle = (angle + 24) % 360
    }
}
