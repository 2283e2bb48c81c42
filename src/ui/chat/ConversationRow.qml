import QtQuick
import QuenMark

// One conversation with a contact (or a sender who is not one): the avatar, the name (or the id's
// first 14 characters) over the preview with its speaker, and a red pill with the unread count. The highlight of a
// selected row fades in and out over 140 ms. A tap reports tapped(); there is no long press.
Item {
    id: row
    property string chatId
    property string name
    property string preview
    // Who said it, apart from what was said and in their colour: "you" in the user's green.
    property string previewBy
    property string previewFrom
    property bool previewMine: false
    // The preview names a file: cut in its middle, so that its extension stays in sight.
    property bool previewIsFile: false
    property int unread: 0
    property bool selected: false
    signal tapped()

    implicitWidth: 210
    implicitHeight: 48

    Rectangle {
        x: 6
        y: 2
        width: row.width - 12
        height: row.height - 4
        radius: 7
        color: "#22ffffff"
        opacity: row.selected ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 140 } }
    }

    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 9
        width: row.width - 24

        ChatAvatar {
            anchors.verticalCenter: parent.verticalCenter
            chatId: row.chatId
            name: row.name
            size: 30
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 39 - (pill.visible ? pill.width + 6 : 0)
            spacing: 2
            Text {
                objectName: row.objectName ? row.objectName + "Name" : ""
                width: parent.width
                text: row.name === "" ? row.chatId.substring(0, 14) : row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: row.selected || row.unread > 0 ? "white" : OrvaneTheme.wallet.text
                font.family: OrvaneTheme.fontMono
                font.weight: row.unread > 0 ? Font.Black : Font.Bold
                font.pixelSize: 11
            }
            Row {
                width: parent.width
                Text {
                    id: by
                    objectName: row.objectName ? row.objectName + "PreviewBy" : ""
                    visible: row.previewBy !== ""
                    width: visible ? Math.min(implicitWidth, parent.width * 0.45) : 0
                    text: row.previewBy + ": "
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: row.previewMine ? OrvaneTheme.healthy : ChatLook.colour(row.previewFrom)
                    font.family: OrvaneTheme.fontMono
                    font.weight: Font.Bold
                    font.pixelSize: 9
                }
                Text {
                    objectName: row.objectName ? row.objectName + "Preview" : ""
                    width: parent.width - by.width
                    text: row.preview
                    textFormat: Text.PlainText
                    elide: row.previewIsFile ? Text.ElideMiddle : Text.ElideRight
                    maximumLineCount: 1
                    color: row.unread > 0 ? OrvaneTheme.wallet.text : OrvaneTheme.wallet.dim
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 9
                }
            }
        }
        Rectangle {
            id: pill
            objectName: row.objectName ? row.objectName + "Pill" : ""
            visible: row.unread > 0
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(16, pillText.implicitWidth + 10)
            height: 16
            radius: 8
            color: "#ffed4245"
            Text {
                id: pillText
                anchors.centerIn: parent
                text: String(row.unread)
                textFormat: Text.PlainText
                color: "white"
                font.family: OrvaneTheme.fontMono
                font.weight: Font.Bold
                font.pixelSize: 9
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped()
    }
}
