import QtQuick
import QuenMark

// The empty state of a section: a faint cyan circle with the icon, the title in spaced capitals,
// the text, and an optional button (shown when it has a caption).
Item {
    id: empty
    property string icon
    property string title
    property string text
    property string actionCaption
    property string actionIcon
    signal action()

    implicitWidth: 210
    implicitHeight: 46 + column.implicitHeight + 24

    Column {
        id: column
        x: 24
        y: 46
        width: empty.width - 48
        spacing: 0

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 56
            radius: 28
            color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.07)
            border.width: 1
            border.color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.3)
            WalletIcon {
                anchors.centerIn: parent
                width: 24
                height: 24
                name: empty.icon
                color: OrvaneTheme.accent
            }
        }
        Item { width: 1; height: 15 }
        Text {
            objectName: empty.objectName ? empty.objectName + "Title" : ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: empty.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "white"
            font.family: OrvaneTheme.fontTitle
            font.weight: Font.Bold
            font.pixelSize: 10
            font.letterSpacing: 2
        }
        Item { width: 1; height: 9 }
        Text {
            objectName: empty.objectName ? empty.objectName + "Text" : ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: empty.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.45
            color: OrvaneTheme.wallet.small
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }
        Item { width: 1; height: 20; visible: empty.actionCaption !== "" }
        WalletButton {
            objectName: empty.objectName ? empty.objectName + "Action" : ""
            visible: empty.actionCaption !== ""
            width: parent.width
            compact: true
            wrap: true
            caption: empty.actionCaption
            icon: empty.actionIcon
            onClicked: empty.action()
        }
    }
}
