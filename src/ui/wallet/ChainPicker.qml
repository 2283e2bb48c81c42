import QtQuick
import QuenMark

// The chain picker bar: the selected chain in capitals, purple on the own chain, cyan elsewhere.
Item {
    id: picker
    objectName: "chainPicker"
    property WalletPanelState model
    signal tapped()

    readonly property color ink: model.ownChain ? OrvaneTheme.violet : OrvaneTheme.accent

    implicitWidth: 320
    implicitHeight: 46 + 8

    Rectangle {
        x: 14
        y: 4
        width: picker.width - 28
        height: 46
        radius: 10
        color: Qt.rgba(picker.ink.r, picker.ink.g, picker.ink.b, 0.08)
        border.width: 1
        border.color: Qt.rgba(picker.ink.r, picker.ink.g, picker.ink.b, 0.35)
        Row {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            WalletIcon {
                width: 16
                height: 16
                name: "network"
                color: picker.ink
            }
            Text {
                objectName: "chainPickerName"
                anchors.verticalCenter: parent.verticalCenter
                text: picker.model.chainName
                textFormat: Text.PlainText
                color: picker.ink
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: 11
                font.letterSpacing: 1.6
            }
        }
        WalletIcon {
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            name: "arrowDown"
            color: picker.ink
        }
        MouseArea {
            anchors.fill: parent
            onClicked: picker.tapped()
        }
    }
}
