import QtQuick
import QuenMark

// ORDERS: what this wallet bought, highest order first, in the buyer's view.
Column {
    id: orders
    property MarketSectionState model
    readonly property var cards: model ? model.myOrders : []

    MarketLocked {
        visible: orders.model.locked
        width: parent.width
    }
    Column {
        visible: !orders.model.locked
        width: parent.width
        WalletHeading {
            width: parent.width
            text: orders.cards.length > 0 ? "WHAT YOU BOUGHT" : "NO ORDERS"
            color: OrvaneTheme.attention
        }
        WalletText {
            visible: orders.cards.length === 0
            width: parent.width
            text: "Nothing bought from this account yet. What you buy shows up here. The seller is paid the moment you order; a refund is up to them."
        }
        Repeater {
            model: orders.cards
            MarketOrderCard {
                required property var modelData
                required property int index
                objectName: "orderCard" + index
                x: 16
                width: orders.width - 32
                order: modelData
                model: orders.model
            }
        }
    }
}
