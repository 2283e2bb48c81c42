import QtQuick
import QuenMark

// One block: its number in a column 54 wide, its hash shortened, its transactions and, right-
// aligned in a column 48 wide, its gas.
Item {
    id: line

    property var row: ({})

    implicitHeight: 26

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Qt.rgba(1, 1, 1, 0.05)
    }

    Text {
        objectName: line.objectName ? line.objectName + "Number" : ""
        anchors.verticalCenter: parent.verticalCenter
        width: 54
        text: line.row.number ? line.row.number : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: OrvaneTheme.chain.accent
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
        font.bold: true
    }

    Text {
        objectName: line.objectName ? line.objectName + "Hash" : ""
        anchors.verticalCenter: parent.verticalCenter
        x: 58
        width: txText.x - x - 8
        text: line.row.hash ? line.row.hash : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: OrvaneTheme.chain.dim
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }

    Text {
        id: txText
        objectName: line.objectName ? line.objectName + "Tx" : ""
        anchors.verticalCenter: parent.verticalCenter
        x: line.width - 48 - 8 - width
        text: line.row.tx ? line.row.tx : ""
        textFormat: Text.PlainText
        color: OrvaneTheme.chain[line.row.txTone ? line.row.txTone : "dim"]
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }

    Text {
        objectName: line.objectName ? line.objectName + "Gas" : ""
        anchors.verticalCenter: parent.verticalCenter
        x: line.width - 48
        width: 48
        horizontalAlignment: Text.AlignRight
        text: line.row.gas ? line.row.gas : ""
        textFormat: Text.PlainText
        color: OrvaneTheme.chain[line.row.gasTone ? line.row.gasTone : "dim"]
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }
}
