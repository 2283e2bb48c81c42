import QtQuick
import QuenMark

// A small tag: filled with the colour at 10 %, bordered with it at 45 %, the text in the colour.
Item {
    id: badge

    property string text
    property color color: OrvaneTheme.chain.accent

    implicitWidth: caption.implicitWidth + 14
    implicitHeight: caption.implicitHeight + 6

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Qt.rgba(badge.color.r, badge.color.g, badge.color.b, 0.10)
        border.width: 1
        border.color: Qt.rgba(badge.color.r, badge.color.g, badge.color.b, 0.45)
    }

    Text {
        id: caption
        objectName: badge.objectName ? badge.objectName + "Text" : ""
        anchors.centerIn: parent
        // Letter spacing trails the last letter; shift it back so the text sits centred.
        anchors.horizontalCenterOffset: font.letterSpacing / 2
        text: badge.text
        textFormat: Text.PlainText
        color: badge.color
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 7
        font.bold: true
        font.letterSpacing: 1.6
    }
}
