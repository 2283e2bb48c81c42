import QtQuick
import QuenMark

// A received or sent file: an amber document box, the name over its size and "tap to save"; a tap
// reports tapped().
Item {
    id: bubble
    property string name
    property string size
    signal tapped()

    implicitWidth: 10 + 30 + 10 + Math.max(nameText.implicitWidth, sizeText.implicitWidth)
    implicitHeight: Math.max(30, column.implicitHeight)

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        radius: 7
        color: Qt.rgba(OrvaneTheme.attention.r, OrvaneTheme.attention.g, OrvaneTheme.attention.b, 0.16)
        WalletIcon {
            anchors.centerIn: parent
            width: 15
            height: 15
            name: "document"
            color: OrvaneTheme.attention
        }
    }
    Column {
        id: column
        x: 40
        anchors.verticalCenter: parent.verticalCenter
        width: bubble.width - 40
        spacing: 2
        Text {
            id: nameText
            objectName: bubble.objectName ? bubble.objectName + "Name" : ""
            width: parent.width
            text: bubble.name
            textFormat: Text.PlainText
            // A long name is cut in its middle: its end, the extension, stays in sight.
            elide: Text.ElideMiddle
            maximumLineCount: 1
            color: OrvaneTheme.wallet.text
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }
        Text {
            id: sizeText
            objectName: bubble.objectName ? bubble.objectName + "Size" : ""
            text: bubble.size + " · tap to save"
            textFormat: Text.PlainText
            color: OrvaneTheme.wallet.faint
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 8
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: bubble.tapped()
    }
}
