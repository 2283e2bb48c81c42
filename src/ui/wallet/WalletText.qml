import QtQuick
import QuenMark

// A paragraph in the monospaced face, 16 pixels from the sides.
Item {
    id: para
    property string text
    property bool small: false
    property color color: small ? OrvaneTheme.wallet.small : OrvaneTheme.wallet.text

    implicitWidth: 320
    implicitHeight: body.implicitHeight + (small ? 11 : 14)

    Text {
        id: body
        objectName: para.objectName ? para.objectName + "Text" : ""
        x: 16
        y: para.small ? 3 : 8
        width: para.width - 32
        text: para.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.55
        color: para.color
        font.family: OrvaneTheme.fontMono
        font.pixelSize: para.small ? 10 : 11
    }
}
