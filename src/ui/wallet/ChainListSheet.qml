import QtQuick
import QuenMark

// A plain list of the chains the picker offers, standing in for the chains sheet until that sheet
// is built: a tap picks the chain (and closes), ADD A CHAIN asks for a user chain.
Item {
    id: sheet
    objectName: "chainListSheet"
    property WalletPanelState model
    property bool open: false

    visible: open

    Rectangle {
        anchors.fill: parent
        color: "#99000000"
        MouseArea { anchors.fill: parent; onClicked: sheet.open = false }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.min(parent.height * 0.8, list.implicitHeight + 24)
        radius: 16
        color: OrvaneTheme.surface
        MouseArea { anchors.fill: parent }
        Flickable {
            anchors.fill: parent
            anchors.topMargin: 12
            contentHeight: list.implicitHeight
            clip: true
            Column {
                id: list
                width: parent.width
                WalletHeading { width: parent.width; text: "CHAINS"; color: OrvaneTheme.accent }
                Repeater {
                    model: sheet.model.chains
                    WalletButton {
                        objectName: "chainListItem_" + modelData.id
                        width: list.width
                        compact: false
                        caption: modelData.name.toUpperCase()
                        icon: "network"
                        color: modelData.own ? OrvaneTheme.violet : OrvaneTheme.accent
                        onClicked: {
                            sheet.open = false
                            sheet.model.pickChain(modelData.id)
                        }
                    }
                }
                WalletButton {
                    width: list.width
                    caption: "ADD A CHAIN"
                    icon: "plus"
                    color: OrvaneTheme.healthy
                    onClicked: {
                        sheet.open = false
                        sheet.model.addChain()
                    }
                }
            }
        }
    }
}
