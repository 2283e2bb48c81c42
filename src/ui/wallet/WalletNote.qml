import QtQuick
import QuenMark

// A boxed note whose text can be marked and copied; cyan unless a colour is given, which then
// tints the frame and the text.
Item {
    id: note
    property string text
    property color color: OrvaneTheme.accent
    property bool tinted: false
    readonly property color ink: tinted ? color : OrvaneTheme.wallet.text

    implicitWidth: 320
    implicitHeight: body.implicitHeight + 24 + 12

    Rectangle {
        x: 16
        y: 8
        width: note.width - 32
        height: body.implicitHeight + 24
        radius: 10
        color: Qt.rgba(note.color.r, note.color.g, note.color.b, 0.07)
        border.width: 1
        border.color: Qt.rgba(note.color.r, note.color.g, note.color.b, 0.30)

        TextEdit {
            id: body
            objectName: note.objectName ? note.objectName + "Text" : ""
            x: 12
            y: 12
            width: parent.width - 24
            text: note.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: note.ink
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 11
        }
    }
}
