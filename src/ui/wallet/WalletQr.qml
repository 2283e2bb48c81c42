import QtQuick
import QuenMark

// A QR code (132 pixels unless given) on a box of white at 92 % (unless given), 10 pixels of inner
// space (unless given) and a 1-pixel border of the accent at 40 %, centred in its width.
Item {
    id: box
    property string text
    property color accent: OrvaneTheme.accent
    property int codeSize: 132
    property int margin: 10
    property real fill: 0.92
    implicitWidth: 320
    implicitHeight: codeSize + 2 * margin + 8
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        width: box.codeSize + 2 * box.margin
        height: box.codeSize + 2 * box.margin
        radius: 10
        color: Qt.rgba(1, 1, 1, box.fill)
        border.width: 1
        border.color: Qt.rgba(box.accent.r, box.accent.g, box.accent.b, 0.40)
        QrCode {
            objectName: box.objectName ? box.objectName + "Code" : ""
            x: box.margin
            y: box.margin
            width: box.codeSize
            height: box.codeSize
            text: box.text
        }
    }
}
