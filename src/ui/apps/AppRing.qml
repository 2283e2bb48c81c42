import QtQuick
import QtQuick.Shapes
import QuenMark

// A small progress ring: three quarters of a circle that turns while it is shown. It turns with the
// other slow animations (SteppedPhase: 10 steps a second, still while hidden or minimised).
Item {
    id: ring

    property color color: OrvaneTheme.accent
    property real size: 13

    implicitWidth: size
    implicitHeight: size

    Shape {
        anchors.fill: parent
        rotation: turn.phase * 360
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

    SteppedPhase {
        id: turn
        period: 1000
        running: ring.visible
    }
}
