import QtQuick
import QuenMark

// One bubble of the speech overlay: the caption in its colour, three spaces, then the line. The
// caption and the line are set apart (the line is plain text, never markup) and the line is cut
// at 600 characters.
Item {
    id: bubble

    property string caption
    property color colour: OrvaneTheme.accent
    property string line
    property bool wave: false
    property real maxWidth: 640

    readonly property string shown: line.length > 600 ? line.substring(0, 600) + "\u2026" : line
    // Caption, waveform and text on one line as far as 640 px (or the room given) allows.
    readonly property real innerMax: Math.min(640, maxWidth) - 32
    readonly property real lead: captionText.implicitWidth + (wave ? 30 : 0)

    width: row.implicitWidth + 32
    height: row.implicitHeight + 20

    RectGlow {
        anchors.fill: box
        anchors.topMargin: 4
        anchors.bottomMargin: -4
        glowRadius: 8
        cornerRadius: 20
        color: Qt.rgba(0, 0, 0, 0.4)
    }
    RectGlow {
        anchors.fill: box
        glowRadius: 10
        cornerRadius: 22
        color: Qt.rgba(bubble.colour.r, bubble.colour.g, bubble.colour.b, 0.16)
    }
    Rectangle {
        id: box
        anchors.fill: parent
        radius: 12
        color: "#e6060c1a"
        border.width: 1
        border.color: Qt.rgba(bubble.colour.r, bubble.colour.g, bubble.colour.b, 0.32)
    }

    Row {
        id: row
        x: 16
        y: 10
        Waveform {
            visible: bubble.wave
            width: bubble.wave ? 22 : 0
            height: 14
            barCount: 4
            color: bubble.colour
            y: 3
        }
        Item { width: bubble.wave ? 8 : 0; height: 1 }
        Text {
            id: captionText
            objectName: bubble.objectName + "Caption"
            text: bubble.caption + "   "
            textFormat: Text.PlainText
            color: bubble.colour
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 9
            font.bold: true
            font.letterSpacing: 2
            y: 5
        }
        Text {
            id: textItem
            objectName: bubble.objectName + "Text"
            width: Math.min(implicitWidth, bubble.innerMax - bubble.lead)
            text: bubble.shown
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Qt.rgba(1, 1, 1, 0.9)
            font.family: OrvaneTheme.fontHint
            font.pixelSize: 13
            lineHeight: 1.45
        }
    }
}
