import QtQuick
import QuenMark

// One line of a soon panel: the mark (an icon in the colour, or a step number in bold display
// face) in a column 16 wide, then the text in the data face, wrapping under itself.
Item {
    id: line

    property string text
    property string icon
    property int step: 0
    property color color: OrvaneTheme.chain.good

    implicitHeight: Math.max(textItem.implicitHeight, 16) + 8

    HudIcon {
        objectName: line.objectName ? line.objectName + "Icon" : ""
        visible: line.step <= 0
        x: 1
        y: 4 + 1
        width: 12
        height: 12
        name: line.icon
        color: line.color
    }

    Text {
        objectName: line.objectName ? line.objectName + "Step" : ""
        visible: line.step > 0
        y: 4
        width: 16
        text: line.step
        textFormat: Text.PlainText
        color: line.color
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 10
        font.bold: true
    }

    Text {
        id: textItem
        objectName: line.objectName ? line.objectName + "Text" : ""
        x: 22
        y: 4
        width: line.width - x
        text: line.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.15
        color: Qt.rgba(1, 1, 1, 0.54)
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }
}
