import QtQuick
import QuenMark

// The RECEIVE tab: the open address as text and QR code and, on the own chain, the private address
// and the payments found on the user's own one-time addresses. Over Tor on the own chain the
// private address leads and the open one is shown in its soft, amber form.
Column {
    id: tab
    objectName: "receiveTab"
    property ReceiveTabModel model

    readonly property color pink: OrvaneTheme.pink
    readonly property color openInk: model.softOpen ? OrvaneTheme.attention : OrvaneTheme.violet

    // The private address.
    Column {
        width: tab.width
        visible: tab.model.privateFirst && tab.model.privateShown
        WalletHeading {
            objectName: "privateHeading"
            width: tab.width
            text: "PRIVATE ADDRESS"
            color: tab.pink
        }
        WalletText {
            width: tab.width
            text: "Publish this one. Payments to it cannot be tied together, or to you."
        }
        WalletWhy {
            objectName: "privateWhy"
            width: tab.width
            text: "Whoever pays you derives a fresh one-time address from this, so nothing on the chain connects those payments to each other or to your account. It comes out of your recovery phrase, so there is nothing extra to back up.\n\nWhat it hides is the recipient, not the sender: the transaction that pays still carries the payer's address, as every transaction does."
        }
        WalletQr {
            width: tab.width
            objectName: "privateQr"
            text: tab.model.metaAddress
            accent: tab.pink
        }
        TextEdit {
            objectName: "privateAddress"
            x: 16
            width: tab.width - 32
            text: tab.model.metaChunks
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: tab.pink
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 11
            font.letterSpacing: 0.3
        }
        WalletButton {
            objectName: "copyPrivateButton"
            width: tab.width
            caption: "COPY PRIVATE ADDRESS"
            color: tab.pink
            icon: "copy"
            onClicked: tab.model.copyMeta()
        }
    }

    // The open address.
    Column {
        width: tab.width
        WalletHeading {
            objectName: "openHeading"
            width: tab.width
            text: tab.model.openHeading
            color: tab.openInk
        }
        WalletText {
            objectName: "softText"
            visible: tab.model.softOpen
            width: tab.width
            small: true
            text: "Everything paid to this is tied to this account, forever and in public. It still works — it is simply the opposite of what you turned Tor on for."
        }
        WalletQr {
            width: tab.width
            objectName: "openQr"
            text: tab.model.address
            accent: tab.openInk
        }
        TextEdit {
            objectName: "openAddress"
            x: 16
            width: tab.width - 32
            horizontalAlignment: TextEdit.AlignHCenter
            text: tab.model.addressChunks
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: tab.openInk
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 12
            font.letterSpacing: 0.4
        }
        WalletButton {
            objectName: "copyAddressButton"
            width: tab.width
            caption: "COPY ADDRESS"
            color: tab.openInk
            icon: "copy"
            onClicked: tab.model.copyAddress()
        }
    }

    // What was found on the own one-time addresses.
    Column {
        width: tab.width
        visible: tab.model.foundShown
        WalletHeading {
            objectName: "foundHeading"
            width: tab.width
            text: "ON YOUR OWN ONE-TIME ADDRESSES"
            color: tab.pink
        }
        WalletText {
            width: tab.width
            small: true
            text: "Money paid to you privately, and everything you took out of the pot. Each address is derived from your recovery phrase and used once. Nothing on the chain says these are yours."
        }
        WalletText {
            objectName: "scannedText"
            width: tab.width
            small: true
            text: tab.model.scannedText
        }
        WalletNote {
            objectName: "stealthError"
            visible: tab.model.stealthError !== ""
            width: tab.width
            text: tab.model.stealthError
            color: OrvaneTheme.attention
            tinted: true
        }
        Repeater {
            model: tab.model.found
            WalletCard {
                id: card
                objectName: "found" + index
                x: 16
                width: tab.width - 32
                border: Qt.rgba(tab.pink.r, tab.pink.g, tab.pink.b, 0.28)
                Column {
                    width: parent.width
                    spacing: 4
                    Item {
                        width: parent.width
                        height: balance.implicitHeight
                        Text {
                            objectName: "foundShort" + index
                            width: parent.width - balance.width - 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.short
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: OrvaneTheme.wallet.small
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 8
                        }
                        Text {
                            id: balance
                            objectName: "foundBalance" + index
                            anchors.right: parent.right
                            text: modelData.balance
                            textFormat: Text.PlainText
                            color: modelData.empty ? OrvaneTheme.wallet.faint : "white"
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 10
                        }
                    }
                    Text {
                        objectName: "foundDetail" + index
                        width: parent.width
                        text: modelData.detail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: OrvaneTheme.wallet.faint
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 7
                    }
                    Text {
                        objectName: "foundAddress" + index
                        width: parent.width
                        text: modelData.address
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        color: OrvaneTheme.wallet.label
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 8
                        MouseArea {
                            anchors.fill: parent
                            onClicked: tab.model.copyFound(modelData.address)
                        }
                    }
                    WalletButton {
                        objectName: "movePrivately" + index
                        visible: modelData.canMove
                        width: parent.width
                        compact: true
                        caption: "MOVE ON PRIVATELY"
                        color: OrvaneTheme.healthy
                        icon: "shuffle"
                        onClicked: tab.model.movePrivately(modelData.address)
                    }
                    WalletButton {
                        objectName: "moveOpen" + index
                        visible: modelData.canMove
                        width: parent.width
                        compact: true
                        caption: tab.model.moveCaption
                        color: OrvaneTheme.attention
                        icon: "download"
                        onClicked: tab.model.move(modelData.address)
                    }
                    Text {
                        visible: modelData.canMove
                        width: parent.width
                        text: "Moving it to your account puts the link on the chain: anyone inside can then see this payment was yours."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: OrvaneTheme.wallet.faint
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 8
                    }
                }
            }
        }
        WalletEmpty {
            objectName: "foundEmpty"
            visible: tab.model.emptyTitle !== ""
            width: tab.width
            icon: "inbox"
            title: tab.model.emptyTitle
            text: tab.model.emptyText
        }
        Item { width: 1; height: 4 }
        WalletButton {
            objectName: "scanButton"
            width: tab.width
            caption: tab.model.scanCaption
            color: tab.pink
            icon: "radar"
            enabled: !tab.model.scanning
            onClicked: tab.model.scan()
        }
    }

    Item { width: 1; height: 16 }
}
