import QtQuick
import QuenMark

// The PC voice toggle: a round speaker button (green with a glow while replies are spoken aloud,
// grey and crossed out while muted) with its caption under it.
Column {
    id: buttons

    property bool voiceOn: true
    signal toggle()

    readonly property color green: OrvaneTheme.healthy
    spacing: 6

    Item {
        anchors.right: parent.right
        width: 44
        height: 44
        RectGlow {
            visible: buttons.voiceOn
            anchors.fill: face
            glowRadius: 10
            cornerRadius: 32
            color: Qt.rgba(buttons.green.r, buttons.green.g, buttons.green.b, 0.35)
        }
        TapScale {
            id: face
            objectName: "voiceToggle"
            anchors.fill: parent
            implicitWidth: 44
            implicitHeight: 44
            onTapped: buttons.toggle()
            Rectangle {
                anchors.fill: parent
                radius: 22
                color: buttons.voiceOn ? Qt.rgba(buttons.green.r, buttons.green.g, buttons.green.b, 0.16) : "#ff08101e"
                border.width: buttons.voiceOn ? 1.4 : 1
                border.color: buttons.voiceOn ? Qt.rgba(buttons.green.r, buttons.green.g, buttons.green.b, 0.65) : Qt.rgba(1, 1, 1, 0.12)
            }
            HudIcon {
                anchors.centerIn: parent
                width: 19
                height: 19
                name: buttons.voiceOn ? "volumeUp" : "volumeOff"
                color: buttons.voiceOn ? buttons.green : Qt.rgba(1, 1, 1, 0.38)
            }
        }
    }
    Text {
        objectName: "voiceCaption"
        anchors.right: parent.right
        text: buttons.voiceOn ? "PC VOICE" : "MUTED"
        color: buttons.voiceOn ? buttons.green : Qt.rgba(1, 1, 1, 0.38)
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 8
        font.bold: true
        font.letterSpacing: 2
    }
}
