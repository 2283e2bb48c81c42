import QtQuick
import QuenMark

// A small rounded label in a colour: filled when chosen, outlined otherwise; a tap runs clicked().
Item {
    id: chip
    property string text
    property color color: OrvaneTheme.accent
    property bool filled: false
    property bool mono: false
    signal clicked()

    implicitWidth: label.implicitWidth + 24
    implicitHeight: 30

    Rectangle {
        anchors.fill: parent
        radius: 15
        color: Qt.rgba(chip.color.r, chip.color.g, chip.color.b, chip.filled ? 0.22 : 0.06)
        border.width: 1
        border.color: Qt.rgba(chip.color.r, chip.color.g, chip.color.b, chip.filled ? 0.8 : 0.3)
    }
    Text {
        id: label
        objectName: chip.objectName ? chip.objectName + "Text" : ""
        anchors.centerIn: parent
        text: chip.text
        textFormat: Text.PlainText
        color: chip.color
        font.family: chip.mono ? OrvaneTheme.fontMono : OrvaneTheme.fontTitle
        font.weight: chip.mono ? Font.Normal : Font.Bold
        font.pixelSize: chip.mono ? 10 : 9
        font.letterSpacing: chip.mono ? 0 : 1.0
    }
    MouseArea {
        anchors.fill: parent
        onClicked: chip.clicked()
    }
}
