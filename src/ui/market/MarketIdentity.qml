import QtQuick
import QuenMark

// "YOU TRADE HERE AS": in the open market the account and its balance on the lane; in the hidden
// market the shop's own address with its copy button, what buying does instead, and the coin
// left on the order addresses with the sweep back into the pot.
Column {
    id: identity
    property MarketSectionState model
    readonly property var facts: model ? model.identity : ({})

    // The card shows another address's balance: read this one's.
    onFactsChanged: if (model) Qt.callLater(model.readBalanceIfNeeded)

    WalletHeading {
        width: parent.width
        text: "YOU TRADE HERE AS"
        color: identity.facts.hidden ? OrvaneTheme.violet : OrvaneTheme.attention
    }

    WalletCard {
        x: 16
        width: parent.width - 32
        Column {
            width: parent.width
            spacing: 6
            Item {
                width: parent.width
                height: Math.max(nameText.implicitHeight, balanceText.implicitHeight, 24)
                Text {
                    id: nameText
                    objectName: "marketIdentityName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - balanceText.implicitWidth - (copy.visible ? 36 : 0) - 10
                    text: identity.facts.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: OrvaneTheme.wallet.text
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 11
                }
                Text {
                    id: balanceText
                    objectName: "marketIdentityBalance"
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: copy.visible ? copy.left : parent.right
                    anchors.rightMargin: copy.visible ? 8 : 0
                    text: identity.facts.balance || ""
                    textFormat: Text.PlainText
                    color: identity.facts.hidden ? OrvaneTheme.violet : OrvaneTheme.attention
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 11
                    font.bold: true
                }
                Item {
                    id: copy
                    objectName: "marketIdentityCopy"
                    visible: identity.facts.hidden === true
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    WalletIcon {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        name: "copy"
                        color: OrvaneTheme.violet
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: identity.model.copyTradingAddress()
                    }
                }
            }
            Text {
                visible: identity.facts.hidden === true
                width: parent.width
                text: "Your shop, and only your shop: a separate key from the same recovery phrase. Selling has to be reachable at the same place twice, so this one stays put."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.4
                color: OrvaneTheme.wallet.small
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 9
            }
        }
    }

    WalletText {
        visible: identity.facts.hidden === true
        width: parent.width
        small: true
        text: "Buying does the opposite: every order goes out under an address of its own, paid straight out of the pot. Two orders from one address are visibly the same person, even when nobody knows who — so there is no shared purse here to tie them together."
    }

    Column {
        objectName: "marketLeftovers"
        visible: identity.facts.hidden === true && identity.model.leftovers.length > 0
        width: parent.width

        WalletHeading {
            width: parent.width
            text: "LEFT ON ORDER ADDRESSES"
            color: OrvaneTheme.violet
        }
        WalletText {
            width: parent.width
            small: true
            text: "The pot pays out in whole denominations, so an order of 0.35 leaves change behind. It is still yours — it is simply sitting on an address you have no other use for."
        }
        Repeater {
            model: identity.model.leftovers
            Item {
                required property var modelData
                x: 16
                width: identity.width - 32
                height: 22
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.short
                    textFormat: Text.PlainText
                    color: OrvaneTheme.wallet.text
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.amount
                    textFormat: Text.PlainText
                    color: OrvaneTheme.violet
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
            }
        }
        WalletButton {
            objectName: "marketSweep"
            x: 16
            width: parent.width - 32
            compact: true
            caption: "SWEEP IT BACK INTO THE POT"
            icon: "sweep"
            color: OrvaneTheme.violet
            enabled: !identity.model.busy
            onClicked: identity.model.sweepLeftovers()
        }
    }
}
