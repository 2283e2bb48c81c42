import QtQuick
import QuenMark

// One chain fact of the top bar: the value above its label.
Column {
    id: fact
    property string label
    property string value
    property color colour: OrvaneTheme.violet

    spacing: 1

    Text {
        objectName: fact.objectName + "Value"
        text: fact.value
        textFormat: Text.PlainText
        color: fact.colour
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 13
        font.weight: Font.ExtraBold
    }
    Text {
        objectName: fact.objectName + "Label"
        text: fact.label
        color: Qt.rgba(1, 1, 1, 0.24)
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 7  // 6.5 asked; a font takes whole pixels
        font.letterSpacing: 1.6
    }
}
