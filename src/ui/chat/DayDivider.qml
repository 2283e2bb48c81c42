import QtQuick
import QuenMark

// The divider above the first message of a day: a hairline, the label in small spaced capitals,
// a hairline.
Item {
    id: divider
    property string label

    implicitWidth: 320
    implicitHeight: 10 + labelText.implicitHeight + 10

    Rectangle {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, (divider.width - 28 - labelText.width - 20) / 2)
        height: 1
        color: "#18ffffff"
    }
    Text {
        id: labelText
        objectName: divider.objectName ? divider.objectName + "Text" : ""
        anchors.centerIn: parent
        text: divider.label
        textFormat: Text.PlainText
        color: OrvaneTheme.wallet.label
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 7
        font.letterSpacing: 1.8
    }
    Rectangle {
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, (divider.width - 28 - labelText.width - 20) / 2)
        height: 1
        color: "#18ffffff"
    }
}
