import QtQuick
import QuenMark

// A section label: a short vertical bar in the colour, then the text in bold display face.
Item {
    id: label

    property string text
    property color color: OrvaneTheme.chain.accent

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + row.y + 8

    Row {
        id: row
        y: 16
        spacing: 7

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: 11
            radius: 1
            color: label.color
        }

        Text {
            objectName: label.objectName ? label.objectName + "Text" : ""
            anchors.verticalCenter: parent.verticalCenter
            text: label.text
            textFormat: Text.PlainText
            color: label.color
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 8
            font.bold: true
            font.letterSpacing: 2
        }
    }
}
