import QtQuick
import QuenMark

// An empty-state block, centred: the icon, the title, the text.
Item {
    id: empty
    property string icon
    property string title
    property string text

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 44

    Column {
        id: column
        y: 22
        x: 16
        width: empty.width - 32
        spacing: 0
        WalletIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 26
            height: 26
            name: empty.icon
            color: OrvaneTheme.wallet.hairline
        }
        Item { width: 1; height: 10 }
        Text {
            objectName: empty.objectName ? empty.objectName + "Title" : ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: empty.title
            textFormat: Text.PlainText
            color: OrvaneTheme.wallet.label
            font.family: OrvaneTheme.fontTitle
            font.weight: Font.Bold
            font.pixelSize: 10
            font.letterSpacing: 1.4
        }
        Item { width: 1; height: 6 }
        Text {
            objectName: empty.objectName ? empty.objectName + "Text" : ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: empty.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.5
            color: OrvaneTheme.wallet.dim
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }
    }
}
