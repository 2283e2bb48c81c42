import QtQuick
import QuenMark

// One rule of the limits panel: its icon in the rule's colour, the rule in bold bright type and
// the explanation below it, dim.
Item {
    id: line

    property string icon
    property color color: OrvaneTheme.chain.good
    property string rule
    property string explanation

    implicitHeight: texts.implicitHeight + 12

    HudIcon {
        objectName: line.objectName ? line.objectName + "Icon" : ""
        y: 6 + 1
        width: 13
        height: 13
        name: line.icon
        color: line.color
    }

    Column {
        id: texts
        x: 24
        y: 6
        width: line.width - x
        spacing: 2

        Text {
            objectName: line.objectName ? line.objectName + "Rule" : ""
            width: parent.width
            text: line.rule
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: OrvaneTheme.chain.bright
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
            font.bold: true
        }

        Text {
            objectName: line.objectName ? line.objectName + "Why" : ""
            width: parent.width
            text: line.explanation
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: OrvaneTheme.chain.dim
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }
    }
}
