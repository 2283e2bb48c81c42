import QtQuick
import QuenMark

// A small label on the left and its value right-aligned on the same row, the value in its colour.
// A value too long for the row wraps anywhere (addresses have no spaces) rather than running out.
Item {
    id: row
    property string label
    property string value
    property color color: OrvaneTheme.wallet.text

    implicitWidth: 320
    implicitHeight: Math.max(caption.implicitHeight, shown.implicitHeight) + 10

    Text {
        id: caption
        objectName: row.objectName ? row.objectName + "Label" : ""
        x: 16
        y: 5
        text: row.label
        textFormat: Text.PlainText
        color: OrvaneTheme.wallet.label
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }
    Text {
        id: shown
        objectName: row.objectName ? row.objectName + "Value" : ""
        x: caption.x + caption.implicitWidth + 12
        y: 5
        width: row.width - 16 - x
        horizontalAlignment: Text.AlignRight
        text: row.value
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        color: row.color
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 11
    }
}
