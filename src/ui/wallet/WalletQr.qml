import QtQuick
import QuenMark

// A QR code of 132 pixels on a box of white at 92 %, 10 pixels of inner space and a 1-pixel border
// of the accent at 40 %, centred in its width.
Item {
    id: box
    property string text
    property color accent: OrvaneTheme.accent
    implicitWidth: 320
    implicitHeight: 132 + 20 + 8
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        width: 132 + 20
        height: 132 + 20
        radius: 10
        color: Qt.rgba(1, 1, 1, 0.92)
        border.width: 1
        border.color: Qt.rgba(box.accent.r, box.accent.g, box.accent.b, 0.40)
        QrCode {
            objectName: box.objectName ? box.objectName + "Code" : ""
            x: 10
            y: 10
            width: 132
            height: 132
            text: box.text
        }
    }
}
