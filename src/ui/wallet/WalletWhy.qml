import QtQuick
import QuenMark

// A closed expander: its title line opens or closes the text under it.
Item {
    id: why
    property string title: "why this works this way"
    property string text
    property bool open: false

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 12

    Column {
        id: column
        x: 16
        y: 4
        width: why.width - 32
        spacing: 0
        // The tap row: 36 pixels high over the whole width.
        Item {
            width: parent.width
            height: 36
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                WalletIcon {
                    width: 12
                    height: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrowDown"
                    rotation: why.open ? 0 : -90
                    color: OrvaneTheme.wallet.label
                }
                Text {
                    objectName: why.objectName ? why.objectName + "Title" : ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: why.title
                    textFormat: Text.PlainText
                    color: OrvaneTheme.wallet.label
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
            }
            MouseArea {
                objectName: why.objectName ? why.objectName + "Toggle" : ""
                anchors.fill: parent
                onClicked: why.open = !why.open
            }
        }
        Text {
            objectName: why.objectName ? why.objectName + "Text" : ""
            visible: why.open
            x: 18
            width: parent.width - 18
            text: why.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.5
            color: OrvaneTheme.wallet.small
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }
    }
}
