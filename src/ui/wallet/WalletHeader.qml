import QtQuick
import QtQuick.Layouts
import QuenMark

// The header card of the current account: name (opens the accounts), developer badge, lock, main
// balance, the private lines, the balance error and the short address.
Item {
    id: header
    objectName: "walletHeader"
    property WalletPanelState model
    signal accountsAsked()

    readonly property color balanceColour: model.privateBalance ? OrvaneTheme.violet : OrvaneTheme.healthy

    implicitWidth: 320
    implicitHeight: card.implicitHeight

    WalletCard {
        id: card
        x: 14
        width: header.width - 28
        border: Qt.rgba(header.balanceColour.r, header.balanceColour.g, header.balanceColour.b, 0.22)

        Column {
            width: parent.width
            spacing: 4

            RowLayout {
                width: parent.width
                spacing: 8
                WalletIcon {
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    name: "wallet"
                    color: header.balanceColour
                }
                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 20
                    Row {
                        id: nameRow
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        spacing: 4
                        Text {
                            objectName: "headerAccountName"
                            width: Math.min(implicitWidth, nameRow.width - 16)
                            text: header.model.accountName.toUpperCase()
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: "white"
                            font.family: OrvaneTheme.fontTitle
                            font.weight: Font.Bold
                            font.pixelSize: 11
                            font.letterSpacing: 1.2
                        }
                        WalletIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            height: 12
                            name: "arrowDown"
                            color: OrvaneTheme.wallet.label
                        }
                    }
                    MouseArea {
                        objectName: "headerAccountArea"
                        anchors.fill: parent
                        onClicked: header.accountsAsked()
                    }
                }
                ChainBadge {
                    objectName: "headerDevBadge"
                    visible: header.model.devName !== ""
                    text: "DEV · " + header.model.devName.toUpperCase()
                    color: OrvaneTheme.attention
                }
                Item {
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    WalletIcon {
                        anchors.centerIn: parent
                        width: 17
                        height: 17
                        name: "lock"
                        color: OrvaneTheme.wallet.small
                    }
                    MouseArea {
                        objectName: "headerLock"
                        anchors.fill: parent
                        onClicked: header.model.lock()
                    }
                }
            }

            Text {
                objectName: "headerBalance"
                text: header.model.mainBalance
                textFormat: Text.PlainText
                color: header.balanceColour
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 30
                font.weight: Font.Medium
            }
            Text {
                objectName: "headerSymbol"
                text: header.model.symbolLine
                textFormat: Text.PlainText
                color: OrvaneTheme.wallet.label
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 9
                font.letterSpacing: 1.4
            }
            Text {
                objectName: "headerOpenLine"
                visible: header.model.privateBalance
                text: header.model.openLine
                textFormat: Text.PlainText
                color: OrvaneTheme.attention
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 11
            }
            Text {
                objectName: "headerPoolEmpty"
                visible: header.model.poolStillEmpty
                text: "hidden route, nothing in the pool yet"
                color: OrvaneTheme.violet
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 11
            }
            Text {
                objectName: "headerBalanceError"
                visible: header.model.balance === "" && header.model.balanceError !== ""
                width: parent.width
                text: header.model.balanceError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: OrvaneTheme.error
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
                MouseArea {
                    anchors.fill: parent
                    onClicked: header.model.copyReason()
                }
            }
            Item { width: 1; height: 2 }
            Item {
                width: addressRow.implicitWidth
                height: addressRow.implicitHeight
                Row {
                    id: addressRow
                    spacing: 6
                    Text {
                        objectName: "headerAddress"
                        text: header.model.shortAddress
                        textFormat: Text.PlainText
                        color: OrvaneTheme.wallet.small
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 11
                    }
                    WalletIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 13
                        height: 13
                        name: "copy"
                        color: OrvaneTheme.wallet.label
                    }
                }
                MouseArea {
                    objectName: "headerAddressArea"
                    anchors.fill: parent
                    onClicked: header.model.copyAddress()
                }
            }
        }
    }
}
