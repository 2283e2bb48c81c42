import QtQuick
import QuenMark

// ACTIVITY on a chain other than the own one: its history is not read here yet.
Column {
    id: view
    property string chainName

    WalletHeading {
        objectName: "foreignActivityHeading"
        width: view.width
        text: "HISTORY ON " + view.chainName
        color: OrvaneTheme.accent
    }
    WalletEmpty {
        objectName: "foreignActivityEmpty"
        width: view.width
        icon: "history"
        title: "NOT READ HERE YET"
        text: "Your balance on this chain is read straight from it. The list of what came and went needs something that indexes the chain, and that is not built yet."
    }
    WalletWhy {
        width: view.width
        title: "why this is harder than the balance"
        text: "On Quen Mark the node itself walks the blocks for us. A public chain is far too large for that from a phone, so this needs an indexing service — and picking one means telling it which addresses you care about. That is a choice worth making deliberately rather than by default."
    }
}
