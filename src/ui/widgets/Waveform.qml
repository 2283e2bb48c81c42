import QtQuick
import Qt5Compat.GraphicalEffects
import QuenMark

// Animated equaliser bars: barCount bars of at most `height` pixels, as narrow as its bars, each
// with a soft shadow of its colour (which needs a hardware renderer). One period is 1500 ms.
Item {
    id: wave

    property color color: OrvaneTheme.accent
    property int barCount: 5
    // The animation value v in [0, 1). Tests hold it still with animated: false.
    property alias phase: painter.phase
    property bool animated: true

    implicitWidth: painter.implicitWidth
    implicitHeight: 24

    DropShadow {
        anchors.fill: painter
        source: painter
        radius: 4
        samples: 9
        color: Qt.rgba(wave.color.r, wave.color.g, wave.color.b, wave.color.a * 0.4)
        visible: wave.barCount > 0
    }

    WaveformPainter {
        id: painter
        objectName: "waveformPainter"
        width: implicitWidth
        height: wave.height
        color: wave.color
        barCount: wave.barCount
        barHeight: wave.height

        NumberAnimation on phase {
            from: 0
            to: 1
            duration: 1500
            loops: Animation.Infinite
            running: wave.animated && wave.visible
        }
    }
}
