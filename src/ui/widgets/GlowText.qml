import QtQuick
import Qt5Compat.GraphicalEffects
import QuenMark

// A title in Orbitron with a two-layer glow of its own colour (70 % at blur 14, 35 % at blur 28).
// The glows need a hardware renderer; with the software renderer the plain title remains.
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

    DropShadow {
        anchors.fill: label
        source: label
        radius: 28
        samples: 57
        color: Qt.rgba(glow.color.r, glow.color.g, glow.color.b, glow.color.a * 0.35)
        cached: true
    }

    DropShadow {
        anchors.fill: label
        source: label
        radius: 14
        samples: 29
        color: Qt.rgba(glow.color.r, glow.color.g, glow.color.b, glow.color.a * 0.7)
        cached: true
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
