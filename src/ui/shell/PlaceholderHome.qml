import QtQuick
import QuenMark

// PLACEHOLDER home view. The phone shell replaces it in phone mode and the desktop gateway in
// desktop mode; until they exist the window shows the chain screen on the HUD background, fed by
// the process-wide chain feed (live data when a node answers, the offline texts when none does).
Rectangle {
    id: placeholder
    objectName: "placeholderHome"
    property string line: "Phone shell under construction"

    color: OrvaneTheme.pageBackground

    HudBackground {
        anchors.fill: parent

        Item {
            anchors.fill: parent

            Column {
                id: header
                x: 12
                y: 12
                spacing: 2

                Text {
                    objectName: "placeholderTitle"
                    text: "QUEN MARK"
                    color: OrvaneTheme.accent
                    font.family: OrvaneTheme.fontTitle
                    font.pixelSize: 16
                    font.weight: Font.Black
                    font.letterSpacing: 6
                }

                Text {
                    objectName: "placeholderLine"
                    text: placeholder.line
                    color: Qt.rgba(1, 1, 1, 0.38)
                    font.family: OrvaneTheme.fontBody
                    font.pixelSize: 12
                }
            }

            ChainScreen {
                objectName: "placeholderChainScreen"
                anchors.top: header.bottom
                anchors.topMargin: 6
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
            }
        }
    }
}
