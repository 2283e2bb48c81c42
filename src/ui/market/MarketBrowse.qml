import QtQuick
import QuenMark

// BROWSE below its cards (the section's list holds them): the honest empty state when there are
// none, and how the money moves.
Column {
    id: browse
    property MarketSectionState model

    WalletText {
        objectName: "browseEmpty"
        visible: browse.model.forSaleCount === 0
        width: parent.width
        text: "Not a single listing on this chain yet. That is the honest state of it — the first one has to come from somebody, and it can be you: SELLING, above."
    }
    MarketHowItWorks { width: parent.width }
}
