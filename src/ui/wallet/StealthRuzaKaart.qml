import QtQuick
import QuenMark

// The ERC-5564 test card of the DEV tab: the own meta-address and its registration, paying a
// meta-address privately, scanning for payments and sending a finding on. Every text and enabled
// state is StealthRuzaKaartState's; this file binds.
Column {
    id: card
    objectName: "stealthRuzaKaart"
    property QtObject root: null
    readonly property alias model: kaart

    StealthRuzaKaartState {
        id: kaart
        root: card.root
    }
    // The first load comes after the card's first frame.
    Component.onCompleted: kaart.start()

    readonly property color violet: OrvaneTheme.violet

    WalletHeading {
        objectName: "ruzaHeading"
        width: card.width
        text: "PRIVATE PAYMENTS ON RUZA (ERC-5564)"
        color: card.violet
    }
    WalletText {
        width: card.width
        small: true
        text: "Pay someone without naming them on chain, and find what was paid to you. Public testnet 79793, test QUEN. Only over Tor, one circuit per address. Still public: who paid, how much, and every later spend from the one-time address."
    }
    WalletText {
        objectName: "ruzaLocked"
        visible: !kaart.usable
        width: card.width
        small: true
        text: "unlock the wallet to use this"
    }

    Column {
        width: card.width
        visible: kaart.usable
        spacing: 2

        WalletCard {
            x: 16
            width: card.width - 32
            border: Qt.rgba(card.violet.r, card.violet.g, card.violet.b, 0.45)
            Column {
                width: parent.width
                spacing: 6
                Text {
                    text: "YOUR META-ADDRESS"
                    color: card.violet
                    font.family: OrvaneTheme.fontTitle
                    font.weight: Font.Bold
                    font.pixelSize: 9
                    font.letterSpacing: 1.2
                }
                TextEdit {
                    objectName: "ruzaMeta"
                    width: parent.width
                    text: kaart.metaText
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: OrvaneTheme.wallet.text
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 9
                }
                Text {
                    objectName: "ruzaRegistry"
                    width: parent.width
                    text: kaart.registryLine
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: OrvaneTheme.wallet.small
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 9
                }
            }
        }
        Row {
            x: 16
            width: card.width - 32
            spacing: 10
            WalletButton {
                objectName: "ruzaCopy"
                width: (parent.width - 10) / 2
                compact: true
                caption: "COPY"
                color: card.violet
                icon: "copy"
                onClicked: kaart.copy()
            }
            WalletButton {
                objectName: "ruzaRegister"
                width: (parent.width - 10) / 2
                compact: true
                caption: "REGISTER"
                color: card.violet
                icon: "checklist"
                enabled: kaart.registerEnabled
                onClicked: kaart.registerMeta()
            }
        }
        WalletField {
            objectName: "ruzaNaar"
            width: card.width
            label: "PAY PRIVATELY TO"
            hint: "st:quenmark:0x… or a registered 0x address"
            text: kaart.naar
            onEdited: (text) => kaart.naar = text
        }
        WalletField {
            objectName: "ruzaBedrag"
            width: card.width
            label: "AMOUNT IN TEST QUEN"
            hint: "0.0"
            number: true
            text: kaart.bedrag
            onEdited: (text) => kaart.bedrag = text
        }
        WalletButton {
            objectName: "ruzaPay"
            width: card.width
            caption: "PAY PRIVATELY"
            color: OrvaneTheme.pink
            icon: "send"
            enabled: kaart.free
            onClicked: kaart.pay()
        }
        Row {
            x: 16
            width: card.width - 32
            spacing: 10
            WalletButton {
                objectName: "ruzaScan"
                width: (parent.width - 10) / 2
                compact: true
                caption: "SCAN"
                color: OrvaneTheme.accent
                icon: "radar"
                enabled: kaart.free
                onClicked: kaart.scan()
            }
            WalletButton {
                objectName: "ruzaRescan"
                width: (parent.width - 10) / 2
                compact: true
                caption: "RESCAN ALL"
                color: OrvaneTheme.accent
                icon: "refresh"
                enabled: kaart.free
                onClicked: kaart.rescan()
            }
        }
        WalletText {
            objectName: "ruzaScanned"
            visible: kaart.scannedText !== ""
            width: card.width
            small: true
            text: kaart.scannedText
        }
        WalletField {
            objectName: "ruzaDoorNaar"
            visible: kaart.findings.length > 0
            width: card.width
            label: "SEND FOUND MONEY TO"
            hint: "0x…"
            text: kaart.doorNaar
            onEdited: (text) => kaart.doorNaar = text
        }
        Repeater {
            model: kaart.findings
            WalletCard {
                objectName: "ruzaFound" + index
                x: 16
                width: card.width - 32
                Item {
                    width: parent.width
                    height: Math.max(foundColumn.implicitHeight, sendOn.height)
                    Column {
                        id: foundColumn
                        width: parent.width - sendOn.width - 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text {
                            objectName: "ruzaFoundAddress" + index
                            text: modelData.short
                            textFormat: Text.PlainText
                            color: OrvaneTheme.wallet.text
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 9
                        }
                        Text {
                            objectName: "ruzaFoundLine" + index
                            text: modelData.line
                            textFormat: Text.PlainText
                            color: OrvaneTheme.wallet.small
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 8
                        }
                    }
                    WalletButton {
                        id: sendOn
                        objectName: "ruzaSendOn" + index
                        anchors.right: parent.right
                        // The caption gets the width less 80 pixels: room for "SEND ON".
                        width: 160
                        compact: true
                        caption: "SEND ON"
                        color: OrvaneTheme.healthy
                        enabled: kaart.free && modelData.canSend
                        onClicked: kaart.sendOn(index)
                    }
                }
            }
        }
    }
    WalletText {
        objectName: "ruzaMelding"
        visible: kaart.melding !== ""
        width: card.width
        small: true
        text: kaart.melding
    }

    // The confirmation: the title, the text, CANCEL and the verb; dismissing it is no.
    Item {
        objectName: "ruzaConfirm"
        parent: card.Window.contentItem ? card.Window.contentItem : card
        anchors.fill: parent
        visible: kaart.confirmOpen
        z: 1000
        Rectangle {
            anchors.fill: parent
            color: "#b3000000"
            MouseArea { anchors.fill: parent; onClicked: kaart.answerConfirm(false) }
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 40, 400)
            height: confirmColumn.implicitHeight + 36
            radius: 14
            color: "#ff0c1426"
            border.width: 1
            border.color: OrvaneTheme.hairline
            MouseArea { anchors.fill: parent }
            Column {
                id: confirmColumn
                x: 18
                y: 18
                width: parent.width - 36
                spacing: 12
                Text {
                    objectName: "ruzaConfirmTitle"
                    width: parent.width
                    text: kaart.confirmTitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: OrvaneTheme.accent
                    font.family: OrvaneTheme.fontTitle
                    font.weight: Font.Bold
                    font.pixelSize: 13
                }
                Text {
                    objectName: "ruzaConfirmText"
                    width: parent.width
                    text: kaart.confirmText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: OrvaneTheme.wallet.text
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
                Row {
                    width: parent.width
                    spacing: 10
                    WalletButton {
                        objectName: "ruzaConfirmCancel"
                        width: (parent.width - 10) / 2
                        compact: true
                        caption: "CANCEL"
                        color: OrvaneTheme.wallet.label
                        onClicked: kaart.answerConfirm(false)
                    }
                    WalletButton {
                        objectName: "ruzaConfirmVerb"
                        width: (parent.width - 10) / 2
                        compact: true
                        caption: kaart.confirmVerb
                        onClicked: kaart.answerConfirm(true)
                    }
                }
            }
        }
    }
}
