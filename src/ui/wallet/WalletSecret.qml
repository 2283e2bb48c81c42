import QtQuick
import QuenMark

// A secret shown to be read: selectable monospaced amber text in a rounded amber-tinted box, never
// an input.
Item {
    id: secret
    property string text
    // Words (a phrase) break between words; a key or address anywhere.
    property bool wrapWords: false

    implicitWidth: 320
    implicitHeight: body.implicitHeight + 28 + 8

    Rectangle {
        x: 16
        y: 4
        width: secret.width - 32
        height: body.implicitHeight + 28
        radius: 10
        color: Qt.rgba(OrvaneTheme.attention.r, OrvaneTheme.attention.g, OrvaneTheme.attention.b, 0.08)
        border.width: 1
        border.color: Qt.rgba(OrvaneTheme.attention.r, OrvaneTheme.attention.g, OrvaneTheme.attention.b, 0.35)
        TextEdit {
            id: body
            objectName: secret.objectName ? secret.objectName + "Text" : ""
            x: 14
            y: 14
            width: parent.width - 28
            text: secret.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: secret.wrapWords ? TextEdit.Wrap : TextEdit.WrapAnywhere
            color: OrvaneTheme.attention
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 12
        }
    }
}
