import QtQuick
import QuenMark

// What a chat menu sheet holds: the title in the display font, one row per entry (its icon in
// its colour, its label), and the fixed note on deleting. A row's tap reports its key.
Column {
    id: sheet
    property string title
    // [{key, icon, label, color}]
    property var entries: []
    property string note
    signal chosen(string key)

    Text {
        objectName: "chatSheetTitle"
        x: 20
        width: sheet.width - 40
        height: implicitHeight + 12
        text: sheet.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: OrvaneTheme.accent
        font.family: OrvaneTheme.fontTitle
        font.weight: Font.Black
        font.pixelSize: 14
        font.letterSpacing: 2
    }
    Repeater {
        model: sheet.entries
        Item {
            objectName: "chatSheetEntry_" + modelData.key
            width: sheet.width
            height: 48
            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 14
                WalletIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    name: modelData.icon
                    color: modelData.color
                }
                Text {
                    objectName: "chatSheetLabel_" + modelData.key
                    anchors.verticalCenter: parent.verticalCenter
                    width: sheet.width - 40 - 34
                    text: modelData.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "white"
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 13
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: sheet.chosen(modelData.key)
            }
        }
    }
    WalletText {
        objectName: "chatSheetNote"
        width: sheet.width
        small: true
        text: sheet.note
    }
    Item { width: 1; height: 8 }
}
