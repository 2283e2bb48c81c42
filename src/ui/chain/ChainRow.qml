import QtQuick
import QuenMark

// A row: the label, dim, in a column 116 wide; the value right-aligned in the rest. With mono the
// value is in the data face (in `color`, or white at 70 % without one); without, in bold display
// face.
Item {
    id: row

    property string label
    property string value
    property var color: undefined
    property bool mono: true

    readonly property bool hasColor: color !== undefined && color !== null

    implicitWidth: 116 + valueText.implicitWidth
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight) + 10

    Text {
        id: labelText
        objectName: row.objectName ? row.objectName + "Label" : ""
        anchors.verticalCenter: parent.verticalCenter
        width: 116
        text: row.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: OrvaneTheme.chain.dim
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 7
        font.letterSpacing: 1
    }

    Text {
        id: valueText
        objectName: row.objectName ? row.objectName + "Value" : ""
        anchors.verticalCenter: parent.verticalCenter
        x: 116
        width: Math.max(0, row.width - 116)
        horizontalAlignment: Text.AlignRight
        text: row.value
        textFormat: Text.PlainText
        elide: Text.ElideLeft
        color: row.hasColor ? row.color : (row.mono ? OrvaneTheme.chain.data : OrvaneTheme.chain.bright)
        font.family: row.mono ? OrvaneTheme.fontMono : OrvaneTheme.fontTitle
        font.pixelSize: row.mono ? 10 : 9
        font.bold: !row.mono
    }
}
