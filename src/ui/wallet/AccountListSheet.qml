import QtQuick
import QuenMark

// A plain list of the visible accounts, standing in for the accounts sheet until that sheet is
// built: a tap selects the account, and an account can be added or a key imported.
Item {
    id: sheet
    objectName: "accountListSheet"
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
                WalletHeading { width: parent.width; text: "ACCOUNTS"; color: OrvaneTheme.healthy }
                Repeater {
                    model: sheet.model.accounts
                    WalletButton {
                        width: list.width
                        caption: modelData.name.toUpperCase() + "  " + modelData.address
                        icon: modelData.imported ? "key" : "wallet"
                        color: modelData.current ? OrvaneTheme.healthy : OrvaneTheme.lavender
                        onClicked: {
                            sheet.open = false
                            sheet.model.selectAccount(modelData.index)
                        }
                    }
                }
                WalletButton {
                    width: list.width
                    caption: "ADD ACCOUNT"
                    icon: "plus"
                    color: OrvaneTheme.healthy
                    onClicked: {
                        sheet.open = false
                        sheet.model.addAccount()
                    }
                }
                WalletButton {
                    width: list.width
                    caption: "IMPORT A PRIVATE KEY"
                    icon: "key"
                    color: OrvaneTheme.attention
                    onClicked: {
                        sheet.open = false
                        sheet.model.importKey()
                    }
                }
            }
        }
    }
}
