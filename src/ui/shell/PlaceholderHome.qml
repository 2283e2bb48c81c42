import QtQuick
import QuenMark

// PLACEHOLDER home view. The phone shell replaces it in phone mode and the desktop gateway in
// desktop mode; until they exist the window shows this, in the theme's colours.
Rectangle {
    id: placeholder
    objectName: "placeholderHome"
    property string line: "Phone shell under construction"

    color: OrvaneTheme.pageBackground

    Column {
        anchors.centerIn: parent
        spacing: 14

        Text {
            objectName: "placeholderTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "QUEN MARK"
            color: OrvaneTheme.accent
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 30
            font.weight: Font.Black
            font.letterSpacing: 8
        }

        Text {
            objectName: "placeholderLine"
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.line
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: OrvaneTheme.fontBody
            font.pixelSize: 16
        }
    }
}
