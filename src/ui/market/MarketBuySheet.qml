import QtQuick
import QuenMark

// BEFORE YOU PAY: the buy sheet the model asks while a purchase waits. PAY INTO ESCROW answers
// yes; NOT NOW, the backdrop and pulling the handle down answer no. The buy message field is the
// screen's, so what was typed survives closing the sheet.
WalletSheet {
    id: sheet
    property MarketSectionState model
    readonly property var facts: model ? model.dialog : ({})

    open: facts.kind === "buy"
    closesItself: false
    onClosed: model.answerDialog(false)

    content: Component {
        Column {
            id: column
            width: sheet.width
            spacing: 2

            WalletHeading {
                width: parent.width
                text: "BEFORE YOU PAY"
                color: OrvaneTheme.attention
            }
            Repeater {
                model: [
                    { name: "ITEM", value: sheet.facts.item || "", color: "white" },
                    { name: "PRICE", value: sheet.facts.price || "", color: sheet.facts.inToken ? OrvaneTheme.accent : OrvaneTheme.attention },
                    { name: "SELLER", value: sheet.facts.seller || "", color: OrvaneTheme.wallet.text },
                    { name: "THEIR RECORD", value: sheet.facts.record || "", color: sheet.facts.recordGood ? OrvaneTheme.chain.good : OrvaneTheme.attention },
                    { name: "THEY PROMISE A REFUND FOR", value: sheet.facts.window || "", color: OrvaneTheme.wallet.text }
                ]
                Item {
                    required property var modelData
                    required property int index
                    x: 16
                    width: column.width - 32
                    height: Math.max(rowName.implicitHeight, rowValue.implicitHeight) + 10
                    Text {
                        id: rowName
                        y: 5
                        width: parent.width * 0.42
                        text: modelData.name
                        wrapMode: Text.Wrap
                        color: OrvaneTheme.wallet.label
                        font.family: OrvaneTheme.fontTitle
                        font.pixelSize: 8
                        font.letterSpacing: 1.2
                    }
                    Text {
                        id: rowValue
                        objectName: "buySheetRow" + index
                        y: 5
                        anchors.right: parent.right
                        width: parent.width * 0.56
                        horizontalAlignment: Text.AlignRight
                        text: modelData.value
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: modelData.color
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 10
                    }
                }
            }
            WalletNote {
                visible: sheet.facts.inToken === true
                width: parent.width
                tinted: true
                color: OrvaneTheme.accent
                text: "This listing is priced in a token, not in QUEN. This app only pays in QUEN, so it will not buy it."
            }
            WalletText {
                width: parent.width
                text: sheet.facts.text || ""
            }
            WalletNote {
                width: parent.width
                tinted: true
                color: OrvaneTheme.attention
                text: "A refund depends on the seller: on them still having the money and choosing to send it. Nothing here can force it, and there is no arbiter. What you do have is every order and every refund in public, tied to an address — so look at who you are dealing with before you pay."
            }
            WalletHeading {
                width: parent.width
                text: "WHAT THEY NEED TO KNOW"
                color: OrvaneTheme.accent
            }
            WalletField {
                objectName: "buySheetMessage"
                width: parent.width
                lines: 3
                hint: "size, where to send it, anything you want to ask"
                text: sheet.model.buyMessage
                onEdited: (t) => sheet.model.buyMessage = t
            }
            WalletText {
                objectName: "buySheetNoteText"
                width: parent.width
                small: true
                text: sheet.facts.noteText || ""
            }
        }
    }

    // The answers stay in view below the facts, however far those run.
    answers: Component {
        Column {
            width: sheet.width
            topPadding: 6
            bottomPadding: 8
            spacing: 2

            // PAY refused where it was pressed: the route the sheet promised is gone.
            WalletNote {
                objectName: "buySheetRefusal"
                visible: (sheet.facts.refusal || "") !== ""
                width: parent.width
                tinted: true
                color: OrvaneTheme.attention
                text: sheet.facts.refusal || ""
            }
            WalletButton {
                objectName: "buySheetPay"
                width: parent.width
                caption: "PAY INTO ESCROW"
                color: OrvaneTheme.attention
                onClicked: sheet.model.answerDialog(true)
            }
            WalletButton {
                objectName: "buySheetNotNow"
                width: parent.width
                caption: "NOT NOW"
                color: OrvaneTheme.lavender
                onClicked: sheet.model.answerDialog(false)
            }
        }
    }
}
