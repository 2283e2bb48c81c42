import QtQuick
import QuenMark

// A drop-down of a few named choices ([{naam, waarde}]): the chosen one in a framed box; a tap
// opens the list under it, a choice closes it. Disabled, it is drawn faint and does not open.
Column {
    id: keuze
    property var items: []
    property int index: 0
    property bool open: false
    signal gekozen(int index)

    spacing: 4
    Rectangle {
        width: keuze.width
        height: 40
        radius: 10
        color: OrvaneTheme.wallet.fieldFill
        border.width: 1
        border.color: OrvaneTheme.wallet.fieldBorder
        opacity: keuze.enabled ? 1 : 0.45
        Text {
            objectName: keuze.objectName ? keuze.objectName + "Text" : ""
            x: 14
            width: parent.width - 44
            anchors.verticalCenter: parent.verticalCenter
            text: keuze.items.length > keuze.index && keuze.index >= 0 ? keuze.items[keuze.index].naam : ""
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            color: "white"
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 12
        }
        WalletIcon {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: "arrowDown"
            color: OrvaneTheme.wallet.label
        }
        MouseArea {
            anchors.fill: parent
            enabled: keuze.enabled
            onClicked: keuze.open = !keuze.open
        }
    }
    Repeater {
        model: keuze.open && keuze.enabled ? keuze.items : []
        Rectangle {
            objectName: keuze.objectName ? keuze.objectName + "Item" + index : ""
            width: keuze.width
            height: 34
            radius: 8
            color: index === keuze.index ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
            Text {
                x: 14
                width: parent.width - 28
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.naam
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: OrvaneTheme.wallet.text
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 12
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    keuze.open = false
                    keuze.gekozen(index)
                }
            }
        }
    }
}
