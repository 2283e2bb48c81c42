import QtQuick
import QuenMark

// A card of label/value rows ([{label, waarde}]) in a border colour; optional colour per row by
// `kleurVan(index)`.
WalletCard {
    id: card
    property var rijen: []
    property string naam: ""
    property var kleurVan: null
    x: 16
    Column {
        width: parent.width
        Repeater {
            model: card.rijen
            WalletRow {
                objectName: card.naam ? card.naam + index : ""
                x: -16
                width: parent.width + 32
                label: modelData.label
                value: modelData.waarde
                color: card.kleurVan ? card.kleurVan(index) : OrvaneTheme.wallet.text
            }
        }
    }
}
