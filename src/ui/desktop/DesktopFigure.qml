import QtQuick
import Qt5Compat.GraphicalEffects
import QuenMark

// One live figure of the desktop top bar: the value in its colour with a glow, the caption under
// it, right-aligned.
Column {
    id: figure

    property string caption
    property string value
    property color colour: OrvaneTheme.accent

    spacing: 2

    Item {
        anchors.right: parent.right
        width: valueText.implicitWidth
        height: valueText.implicitHeight
        Glow {
            anchors.fill: valueText
            source: valueText
            radius: 8
            samples: 17
            color: Qt.rgba(figure.colour.r, figure.colour.g, figure.colour.b, 0.5)
            cached: true
        }
        Text {
            id: valueText
            objectName: figure.objectName + "Value"
            text: figure.value
            textFormat: Text.PlainText
            color: figure.colour
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 14
            font.weight: Font.ExtraBold
            lineHeight: 1.1
        }
    }
    Text {
        anchors.right: parent.right
        text: figure.caption
        color: Qt.rgba(figure.colour.r, figure.colour.g, figure.colour.b, 0.55)
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 6
        font.letterSpacing: 1.8
    }
}
