import QtQuick
import QuenMark

// One chip of the chain screen: its caption with 9 px of space left and right and 5 above and
// below, rounded corners of 6; violet when selected, a faint outline otherwise.
Item {
    id: chip

    property string caption
    property bool selected: false
    signal tapped()

    readonly property color violet: OrvaneTheme.violet

    implicitWidth: label.implicitWidth + 18
    implicitHeight: label.implicitHeight + 10

    Rectangle {
        objectName: chip.objectName ? chip.objectName + "Box" : ""
        anchors.fill: parent
        radius: 6
        color: chip.selected ? Qt.rgba(chip.violet.r, chip.violet.g, chip.violet.b, 41 / 255) : "#22060b17"
        border.width: 1
        border.color: chip.selected ? Qt.rgba(chip.violet.r, chip.violet.g, chip.violet.b, 128 / 255)
                                    : Qt.rgba(1, 1, 1, 0.12)
    }

    Text {
        id: label
        objectName: chip.objectName ? chip.objectName + "Text" : ""
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: font.letterSpacing / 2
        text: chip.caption
        textFormat: Text.PlainText
        color: chip.selected ? chip.violet : Qt.rgba(1, 1, 1, 0.38)
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 7
        font.letterSpacing: 1.0
        font.weight: chip.selected ? Font.Bold : Font.Normal
    }

    MouseArea {
        anchors.fill: parent
        onClicked: chip.tapped()
    }
}
