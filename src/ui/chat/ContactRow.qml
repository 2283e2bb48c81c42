import QtQuick
import QuenMark

// One contact: in picking mode a tick first (a filled green check when picked, an empty ring
// when not), the avatar, the stored name (or the id's first 14 characters) over the id's first 16
// and "…", and outside picking mode the message count at the right. Highlighted when selected or
// picked. A tap reports tapped(); a long press reports held(), except while picking.
Item {
    id: row
    property string chatId
    property string name
    property int count: 0
    property bool selected: false
    property bool picking: false
    property bool picked: false
    signal tapped()
    signal held()

    implicitWidth: 210
    implicitHeight: 48

    Rectangle {
        x: 6
        y: 2
        width: row.width - 12
        height: row.height - 4
        radius: 7
        color: "#22ffffff"
        visible: row.selected || row.picked
    }

    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 9
        width: row.width - 24

        WalletIcon {
            objectName: row.objectName ? row.objectName + "Tick" : ""
            visible: row.picking
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            name: row.picked ? "checkCircle" : "ring"
            color: row.picked ? OrvaneTheme.healthy : OrvaneTheme.wallet.dim
        }
        ChatAvatar {
            anchors.verticalCenter: parent.verticalCenter
            chatId: row.chatId
            name: row.name
            size: 30
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 30 - 9 - (row.picking ? 27 : 0) - (countText.visible ? countText.width + 9 : 0)
            spacing: 2
            Text {
                objectName: row.objectName ? row.objectName + "Name" : ""
                width: parent.width
                text: row.name === "" ? row.chatId.substring(0, 14) : row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.family: OrvaneTheme.fontMono
                font.weight: Font.Bold
                font.pixelSize: 11
            }
            Text {
                objectName: row.objectName ? row.objectName + "Id" : ""
                width: parent.width
                text: row.chatId.substring(0, 16) + "…"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: OrvaneTheme.wallet.dim
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 8
            }
        }
        Text {
            id: countText
            objectName: row.objectName ? row.objectName + "Count" : ""
            visible: !row.picking && row.count > 0
            anchors.verticalCenter: parent.verticalCenter
            text: String(row.count)
            textFormat: Text.PlainText
            color: OrvaneTheme.wallet.label
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped()
        onPressAndHold: if (!row.picking) row.held()
    }
}
