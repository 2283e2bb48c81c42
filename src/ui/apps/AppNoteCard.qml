import QtQuick
import QuenMark

// The dashboard's note card: a box in the colour (6 % fill, 25 % border), the title in the colour
// in small bold capitals and the text under it in white at 54 %.
Rectangle {
    id: card

    property color tint: OrvaneTheme.accent
    property string title
    property string text

    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.06)
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.25)

    Column {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 6

        Text {
            objectName: card.objectName ? card.objectName + "Title" : ""
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: card.tint
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 8
            font.bold: true
            font.letterSpacing: 1.2
        }
        Text {
            objectName: card.objectName ? card.objectName + "Text" : ""
            width: parent.width
            visible: card.text !== ""
            text: card.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.45
            color: Qt.rgba(1, 1, 1, 0.54)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }
    }
}
