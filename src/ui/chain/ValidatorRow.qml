import QtQuick
import QuenMark

// One validator: a filled green dot when online (hollow red when not), the name in a column 48
// wide, its identifier shortened, and its height (or "offline") at the end.
Item {
    id: line

    property var row: ({})
    readonly property bool online: row.online === true

    implicitHeight: 26

    Rectangle {
        objectName: line.objectName ? line.objectName + "Dot" : ""
        anchors.verticalCenter: parent.verticalCenter
        x: 1
        width: 8
        height: 8
        radius: 4
        color: line.online ? OrvaneTheme.chain.good : "transparent"
        border.width: line.online ? 0 : 1.4
        border.color: OrvaneTheme.chain.bad
    }

    Text {
        objectName: line.objectName ? line.objectName + "Name" : ""
        anchors.verticalCenter: parent.verticalCenter
        x: 18
        width: 48
        text: line.row.name ? line.row.name : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: line.online ? OrvaneTheme.chain.bright : OrvaneTheme.chain.dim
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 8
        font.bold: true
        font.letterSpacing: 1
    }

    Text {
        objectName: line.objectName ? line.objectName + "Id" : ""
        anchors.verticalCenter: parent.verticalCenter
        x: 74
        width: line.width - x - endText.width - 8
        text: line.row.validator ? line.row.validator : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: OrvaneTheme.chain.dim
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }

    Text {
        id: endText
        objectName: line.objectName ? line.objectName + "End" : ""
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        text: line.row.end ? line.row.end : ""
        textFormat: Text.PlainText
        color: OrvaneTheme.chain[line.row.endTone ? line.row.endTone : "figures"]
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }
}
