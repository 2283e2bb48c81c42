import QtQuick
import QuenMark

// The place of a developer card that is not in this build yet: its name and a line saying so.
Item {
    id: slot
    property string title
    property string text

    implicitWidth: 320
    implicitHeight: card.implicitHeight

    WalletCard {
        id: card
        x: 16
        width: slot.width - 32
        Column {
            width: parent.width
            spacing: 4
            Text {
                objectName: slot.objectName ? slot.objectName + "Title" : ""
                width: parent.width
                text: slot.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: OrvaneTheme.wallet.label
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: 9
                font.letterSpacing: 1.2
            }
            Text {
                width: parent.width
                text: slot.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: OrvaneTheme.wallet.faint
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
        }
    }
}
