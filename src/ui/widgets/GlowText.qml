import QtQuick
import QuenMark

// A title in Orbitron with a two-layer glow of its own colour (70 % at blur 14, 35 % at blur 28),
// painted once per text, font and colour under the title.
Item {
    id: glow

    property string text
    property real fontSize: 16
    property color color: OrvaneTheme.accent
    property real letterSpacing: 0
    property int weight: Font.Bold
    // The title itself, for callers that align to its baseline or test its font.
    readonly property alias label: label

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    TextGlowPainter {
        anchors.fill: parent
        anchors.margins: -margin
        text: label.text
        font: label.font
        color: glow.color
        // A soft glow: the nearest texel shows no difference and costs the software renderer less.
        smooth: false
    }

    Text {
        id: label
        objectName: glow.objectName ? glow.objectName + "Label" : ""
        anchors.fill: parent
        text: glow.text
        textFormat: Text.PlainText
        color: glow.color
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: glow.fontSize
        font.weight: glow.weight
        font.letterSpacing: glow.letterSpacing
        verticalAlignment: Text.AlignVCenter
    }
}
