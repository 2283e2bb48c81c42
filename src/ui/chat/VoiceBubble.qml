import QtQuick
import QuenMark

// A voice note: a round play/pause button in the accent (green for the user's own, cyan for a
// received one), a thin progress bar and the length and size. Its state (VoiceBubbleModel) is made
// for the bubble and goes with it.
Item {
    id: bubble
    // The bubble's VoiceBubbleModel.
    property QtObject note: null

    implicitWidth: 30 + 10 + 110
    implicitHeight: 30

    readonly property color accent: note ? note.accent : OrvaneTheme.accent

    Rectangle {
        id: button
        objectName: bubble.objectName ? bubble.objectName + "Play" : ""
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        radius: 15
        color: Qt.rgba(bubble.accent.r, bubble.accent.g, bubble.accent.b, 0.18)
        WalletIcon {
            anchors.centerIn: parent
            width: 16
            height: 16
            name: bubble.note && bubble.note.playing ? "pause" : "play"
            color: bubble.accent
        }
        MouseArea {
            anchors.fill: parent
            enabled: bubble.note !== null && bubble.note.playable
            onClicked: bubble.note.toggle()
        }
    }
    Column {
        x: 40
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        Rectangle {
            width: 110
            height: 3
            radius: 1.5
            color: Qt.rgba(1, 1, 1, 0.12)
            Rectangle {
                objectName: bubble.objectName ? bubble.objectName + "Bar" : ""
                width: parent.width * (bubble.note ? bubble.note.progress : 0)
                height: 3
                radius: 1.5
                color: bubble.accent
            }
        }
        Text {
            objectName: bubble.objectName ? bubble.objectName + "Caption" : ""
            text: bubble.note ? bubble.note.caption : ""
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.38)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 8
        }
    }
}
