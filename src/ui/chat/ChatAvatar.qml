import QtQuick
import QuenMark

// The round letter avatar of the chat: a diagonal gradient of the id's colour (top left 0.9 to
// bottom right 0.55) and the letter of the name, or of the id when the name is blank.
Item {
    id: avatar
    property string chatId
    property string name
    property real size: 30
    readonly property color tint: ChatLook.colour(chatId)

    width: size
    height: size

    // A vertical gradient turned by 45 degrees: a circle stays a circle, the gradient runs
    // diagonally.
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        rotation: -45
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(avatar.tint.r, avatar.tint.g, avatar.tint.b, 0.9) }
            GradientStop { position: 1; color: Qt.rgba(avatar.tint.r, avatar.tint.g, avatar.tint.b, 0.55) }
        }
    }
    Text {
        objectName: avatar.objectName ? avatar.objectName + "Letter" : ""
        anchors.centerIn: parent
        text: ChatLook.letter(avatar.chatId, avatar.name)
        textFormat: Text.PlainText
        color: "white"
        font.family: OrvaneTheme.fontTitle
        font.weight: Font.Black
        font.pixelSize: Math.max(1, avatar.size * 0.4)
    }
}
