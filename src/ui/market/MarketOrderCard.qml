import QtQuick
import QuenMark

// One order from the buyer's or the seller's side: title and price, its state against the
// chain's clock, the other party, the notes about it and the one action left on it.
Item {
    id: card
    property var order: ({})
    property MarketSectionState model
    readonly property color tone: order.paid ? OrvaneTheme.chain.good : OrvaneTheme.attention

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 26 + 8

    Rectangle {
        y: 4
        width: card.width
        height: card.height - 8
        radius: 12
        color: OrvaneTheme.wallet.cardFill
        border.width: 1
        border.color: Qt.rgba(card.tone.r, card.tone.g, card.tone.b, 0.3)
    }

    Column {
        id: column
        x: 13
        y: 17
        width: card.width - 26
        spacing: 6

        Item {
            width: parent.width
            height: Math.max(title.implicitHeight, price.implicitHeight)
            Text {
                id: title
                objectName: "orderTitle"
                width: parent.width - price.implicitWidth - 10
                text: card.order.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "white"
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 11
                font.bold: true
            }
            Text {
                id: price
                anchors.right: parent.right
                text: (card.order.price || "") + " " + (card.order.coin || "")
                textFormat: Text.PlainText
                color: card.tone
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 11
                font.bold: true
            }
        }
        Text {
            objectName: "orderState"
            width: parent.width
            text: card.order.state || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: OrvaneTheme.wallet.text
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }
        Text {
            text: card.order.party || ""
            textFormat: Text.PlainText
            color: OrvaneTheme.wallet.small
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }
        Column {
            objectName: "orderNotes"
            visible: card.order.notes && card.order.notes.rows.length > 0
            width: parent.width
            topPadding: 4
            spacing: 3
            Repeater {
                model: card.order.notes ? card.order.notes.rows : []
                Row {
                    required property var modelData
                    spacing: 6
                    width: column.width
                    WalletIcon {
                        width: 11
                        height: 11
                        name: modelData.mine ? "arrowUpRight" : "arrowDownLeft"
                        color: modelData.mine ? Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 179 / 255)
                                              : Qt.rgba(OrvaneTheme.healthy.r, OrvaneTheme.healthy.g, OrvaneTheme.healthy.b, 179 / 255)
                    }
                    Column {
                        width: parent.width - 17
                        spacing: 1
                        Text {
                            objectName: "orderNoteFrom"
                            width: parent.width
                            text: modelData.from || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: OrvaneTheme.wallet.small
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 8
                        }
                        Text {
                            objectName: "orderNoteText"
                            width: parent.width
                            text: modelData.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: OrvaneTheme.wallet.text
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 9
                        }
                    }
                }
            }
            Text {
                visible: card.order.notes && card.order.notes.more !== ""
                text: card.order.notes ? card.order.notes.more : ""
                textFormat: Text.PlainText
                color: OrvaneTheme.wallet.dim
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 9
            }
        }
        WalletButton {
            objectName: "orderButton"
            visible: (card.order.button || "") !== ""
            width: parent.width
            compact: true
            caption: card.order.button || ""
            color: card.order.seller ? OrvaneTheme.attention : OrvaneTheme.accent
            enabled: !card.model.busy
            onClicked: card.order.seller ? card.model.refund(card.order.id) : card.model.messageSeller(card.order.id)
        }
    }
}
