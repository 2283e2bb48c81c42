import QtQuick
import QuenMark

// ORDERS and SELLING while the wallet is locked.
Column {
    WalletHeading {
        width: parent.width
        text: "THE WALLET IS LOCKED"
        color: OrvaneTheme.attention
    }
    WalletText {
        width: parent.width
        text: "Buying and selling is signing, and signing needs your key. Open the wallet on the WALLET tab and come back."
    }
}
