import QtQuick
import QuenMark

// A figure: the value in heavy display face in the colour, the caption below it, dim.
Item {
    id: kpi

    property string caption
    property string value
    property color color: OrvaneTheme.chain.accent

    implicitWidth: Math.max(valueText.implicitWidth, captionText.implicitWidth)
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 2

        Text {
            id: valueText
            objectName: kpi.objectName ? kpi.objectName + "Value" : ""
            width: parent.width
            text: kpi.value
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: kpi.color
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 19
            font.weight: Font.Black
        }

        Text {
            id: captionText
            objectName: kpi.objectName ? kpi.objectName + "Caption" : ""
            width: parent.width
            text: kpi.caption
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: OrvaneTheme.chain.dim
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 6
            font.letterSpacing: 1.6
        }
    }
}
