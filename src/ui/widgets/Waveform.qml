import QtQuick
import QuenMark

// Animated equaliser bars: barCount bars of at most `height` pixels, as narrow as its bars, each
// with a soft shadow of its colour, painted with them. One period is 1500 ms, stepped with the
// other repeating HUD animations.
Item {
    id: wave

    property color color: OrvaneTheme.accent
    property int barCount: 5
    // The animation value v in [0, 1). Tests hold it still with animated: false.
    property alias phase: painter.phase
    property bool animated: true

    implicitWidth: painter.implicitWidth
    implicitHeight: 24

    WaveformPainter {
        id: painter
        objectName: "waveformPainter"
        width: implicitWidth
        height: wave.height
        color: wave.color
        barCount: wave.barCount
        barHeight: wave.height
        phase: clock.phase
    }

    SteppedPhase {
        id: clock
        period: 1500
        running: wave.animated && wave.barCount > 0
    }
}
