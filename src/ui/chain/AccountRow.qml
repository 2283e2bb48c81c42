import QtQuick
import QuenMark

// One account: a person (or, for a contract, a document) icon, the short address, the contract's
// size, and the balance in coins followed by "QUEN".
Item {
    id: line

    property var row: ({})

    implicitHeight: 28

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Qt.rgba(1, 1, 1, 0.05)
    }

    HudIcon {
        objectName: line.objectName ? line.objectName + "Icon" : ""
        anchors.verticalCenter: parent.verticalCenter
        width: 13
        height: 13
        name: line.row.icon ? line.row.icon : "person"
        color: OrvaneTheme.chain[line.row.iconTone ? line.row.iconTone : "dim"]
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: 22
        width: balanceRow.x - x - 8
        spacing: 8
        clip: true

        Text {
            objectName: line.objectName ? line.objectName + "Address" : ""
            text: line.row.address ? line.row.address : ""
            textFormat: Text.PlainText
            color: OrvaneTheme.chain.dim
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }

        Text {
            objectName: line.objectName ? line.objectName + "Code" : ""
            visible: text !== ""
            text: line.row.code ? line.row.code : ""
            textFormat: Text.PlainText
            color: OrvaneTheme.chain.attention
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }
    }

    Row {
        id: balanceRow
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        spacing: 5

        Text {
            id: balanceText
            objectName: line.objectName ? line.objectName + "Balance" : ""
            text: line.row.balance ? line.row.balance : ""
            textFormat: Text.PlainText
            color: OrvaneTheme.chain.bright
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }

        Text {
            objectName: line.objectName ? line.objectName + "Unit" : ""
            anchors.baseline: balanceText.baseline
            text: "QUEN"
            textFormat: Text.PlainText
            color: OrvaneTheme.chain.dim
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 7
            font.letterSpacing: 1
        }
    }
}
