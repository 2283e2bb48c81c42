import QtQuick
import QuenMark

// A section heading: a short bar in the colour, then the text in bold capitals.
Item {
    id: heading
    property string text
    property color color: OrvaneTheme.accent

    implicitWidth: 320
    implicitHeight: 18 + 13 + 8

    Row {
        x: 16
        y: 18
        spacing: 8
        Rectangle {
            width: 3
            height: 13
            color: Qt.rgba(heading.color.r, heading.color.g, heading.color.b, 0.75)
        }
        Text {
            objectName: heading.objectName ? heading.objectName + "Text" : ""
            anchors.verticalCenter: parent.verticalCenter
            text: heading.text
            textFormat: Text.PlainText
            color: heading.color
            font.family: OrvaneTheme.fontTitle
            font.weight: Font.Bold
            font.pixelSize: 10
            font.letterSpacing: 1.6
        }
    }
}
