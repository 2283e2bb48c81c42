import QtQuick
import QuenMark

// "HOW THE MONEY MOVES": the four rules of a market without escrow.
Column {
    id: how

    WalletHeading {
        width: parent.width
        text: "HOW THE MONEY MOVES"
        color: OrvaneTheme.attention
    }
    WalletText {
        width: parent.width
        text: "You pay the seller. Straight away, in the same block — nothing is held here in between:"
    }
    Repeater {
        model: [
            "The moment you order, the money is theirs. This contract keeps nothing back and cannot get it for you.",
            "The order stays, with the refund window the seller put on the listing. A refund comes out of their own balance.",
            "They can also refund after that window. It is a promise, not a lock — stopping someone who wants to make it right helps nobody.",
            "The window is set per listing and shown on it. What you bought under is what counts; changing the listing later does not touch an order that already exists."
        ]
        Row {
            required property var modelData
            required property int index
            x: 16
            width: how.width - 32
            spacing: 8
            topPadding: 4
            bottomPadding: 4
            Text {
                width: 16
                text: String(index + 1)
                color: OrvaneTheme.attention
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 10
                font.bold: true
            }
            Text {
                width: parent.width - 24
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.4
                color: OrvaneTheme.wallet.text
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
        }
    }
    WalletNote {
        width: parent.width
        tinted: true
        color: OrvaneTheme.attention
        text: "So a refund depends entirely on the seller: on them still having the money, and on choosing to send it. Nothing here can force it, and there is no arbiter — that would be somebody with the power to take money out of other people's deals. What you have instead is every order and every refund in public, tied to an address. Look at who you are dealing with before you pay, because after you pay there is nothing to look at."
    }
}
