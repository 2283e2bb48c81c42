import QtQuick
import QuenMark

// SEND: follow a token (while asked for), what to send, to whom, how much, what is available, and
// SIGN AND SEND. Every check and the sending itself are WalletPanelState's.
Column {
    id: tab
    objectName: "sendTab"
    property WalletPanelState model
    readonly property color green: OrvaneTheme.healthy
    readonly property color grey: Qt.rgba(1, 1, 1, 0.54)

    // ---- FOLLOW A TOKEN ----
    Column {
        objectName: "followForm"
        width: tab.width
        visible: tab.model.followToken

        WalletHeading {
            objectName: "followHeading"
            width: parent.width
            text: "FOLLOW A TOKEN"
            color: OrvaneTheme.accent
        }
        WalletField {
            objectName: "tokenContract"
            width: parent.width
            text: tab.model.tokenAddress
            hint: tab.model.tokenContractHint
            onEdited: (text) => tab.model.tokenAddress = text
        }
        Row {
            x: 16
            width: parent.width - 32
            spacing: 10
            WalletButton {
                objectName: "addTokenButton"
                width: (parent.width - 10) / 2
                compact: true
                caption: tab.model.busy ? "READING…" : "ADD"
                color: OrvaneTheme.accent
                enabled: !tab.model.busy
                onClicked: tab.model.addToken()
            }
            WalletButton {
                objectName: "cancelFollowButton"
                width: (parent.width - 10) / 2
                compact: true
                caption: "CANCEL"
                color: OrvaneTheme.attention
                onClicked: tab.model.setFollowToken(false)
            }
        }
        WalletText {
            objectName: "followExplanation"
            width: parent.width
            small: true
            text: "Name, symbol and precision are read from the contract itself, never from what you type here."
        }
        WalletText {
            objectName: "contractsIntro"
            width: parent.width
            small: true
            visible: tab.model.contractChips.length > 0
            text: "Contracts this chain knows about:"
        }
        Flow {
            x: 16
            width: parent.width - 32
            spacing: 6
            visible: tab.model.contractChips.length > 0
            Repeater {
                model: tab.model.contractChips
                WalletChip {
                    objectName: "contractChip" + index
                    text: modelData.label
                    mono: true
                    color: OrvaneTheme.accent
                    onClicked: tab.model.pickContract(modelData.address)
                }
            }
        }
        Item { width: 1; height: 4 }
    }

    // ---- WHAT ----
    WalletHeading {
        objectName: "whatHeading"
        width: tab.width
        text: "WHAT"
        color: tab.green
    }
    WalletText {
        objectName: "onlyCoin"
        width: tab.width
        small: true
        visible: tab.model.onlyCoinText !== ""
        text: tab.model.onlyCoinText
    }
    Flow {
        objectName: "whatChips"
        x: 16
        width: tab.width - 32
        spacing: 6
        visible: tab.model.onlyCoinText === ""
        Repeater {
            model: tab.model.sendOptions
            WalletChip {
                objectName: "whatChip" + index
                text: modelData.label
                color: modelData.chosen ? tab.green : tab.grey
                filled: modelData.chosen
                onClicked: tab.model.chooseToken(modelData.address)
            }
        }
    }

    // ---- TO ----
    WalletHeading {
        objectName: "toHeading"
        width: tab.width
        text: "TO"
        color: tab.green
    }
    WalletField {
        objectName: "sendTo"
        width: tab.width
        text: tab.model.to
        hint: tab.model.toHint
        onEdited: (text) => tab.model.to = text
        suffix: Component {
            Item {
                implicitWidth: 44
                WalletIcon {
                    objectName: "pasteIcon"
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    name: "paste"
                    color: OrvaneTheme.wallet.small
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: tab.model.pasteRecipient()
                }
            }
        }
    }
    WalletNote {
        objectName: "torNote"
        width: tab.width
        visible: tab.model.torNote
        color: OrvaneTheme.attention
        tinted: true
        text: "That is an ordinary address. This payment will carry your own account, in public, on a chain that keeps it — which is the one thing Tor cannot undo for you. A qmkm1 address, or paying from the pot, is what hides it."
    }
    WalletText {
        objectName: "recipientNote"
        width: tab.width
        small: true
        visible: !tab.model.torNote
        color: tab.model.privateRecipient ? OrvaneTheme.pink : OrvaneTheme.wallet.small
        text: tab.model.privateRecipient
              ? "A private address: this goes to a one-time address only the recipient can find."
              : "The checksum catches a mistyped character before the money is gone."
    }

    // ---- HOW MUCH ----
    WalletHeading {
        objectName: "howMuchHeading"
        width: tab.width
        text: "HOW MUCH"
        color: tab.green
    }
    WalletField {
        objectName: "sendAmount"
        width: tab.width
        text: tab.model.amount
        hint: tab.model.amountHint
        number: true
        onEdited: (text) => tab.model.amount = text
        suffix: Component {
            Item {
                implicitWidth: 56
                Text {
                    objectName: "maxButton"
                    anchors.centerIn: parent
                    text: "MAX"
                    textFormat: Text.PlainText
                    color: OrvaneTheme.healthy
                    font.family: OrvaneTheme.fontTitle
                    font.weight: Font.Bold
                    font.pixelSize: 10
                    font.letterSpacing: 1.1
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: tab.model.max()
                }
            }
        }
    }
    WalletRow {
        objectName: "available"
        width: tab.width
        label: "AVAILABLE"
        value: tab.model.availableText
    }
    WalletButton {
        objectName: "signAndSend"
        width: tab.width
        caption: tab.model.busy ? "WORKING…" : "SIGN AND SEND"
        icon: "arrowUpRight"
        color: tab.green
        enabled: !tab.model.busy
        onClicked: tab.model.send()
    }
    WalletText {
        objectName: "signingNote"
        width: tab.width
        small: true
        text: "Signing happens here, on this device. Only the signed bytes leave."
    }
}
