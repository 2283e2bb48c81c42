import QtQuick
import QuenMark

// One listing: title and price, category, description, the refund window, the seller (or
// "yours") with their record and the stock; the seller's chat id to copy, and BUY ONE in the
// buying view. Everything from the chain is shown as typed.
Item {
    id: card
    property var listing: ({})
    property MarketSectionState model
    readonly property color priceColor: listing.inToken ? OrvaneTheme.accent : OrvaneTheme.attention

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 26 + 8

    Rectangle {
        y: 4
        width: card.width
        height: card.height - 8
        radius: 12
        color: OrvaneTheme.wallet.cardFill
        border.width: 1
        border.color: card.listing.lit ? Qt.rgba(OrvaneTheme.attention.r, OrvaneTheme.attention.g, OrvaneTheme.attention.b, 0.45)
                                       : OrvaneTheme.wallet.hairline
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
                objectName: "listingTitle"
                width: parent.width - price.implicitWidth - 10
                text: card.listing.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: "white"
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 11
                font.bold: true
            }
            Text {
                id: price
                objectName: "listingPrice"
                anchors.right: parent.right
                text: (card.listing.price || "") + " " + (card.listing.coin || "")
                textFormat: Text.PlainText
                color: card.priceColor
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 11
                font.bold: true
            }
        }
        ChainBadge {
            visible: (card.listing.category || "") !== ""
            text: card.listing.category || ""
            color: OrvaneTheme.lavender
        }
        Text {
            objectName: "listingDescription"
            visible: (card.listing.description || "") !== ""
            width: parent.width
            text: card.listing.description || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 8
            elide: Text.ElideRight
            lineHeight: 1.35
            color: OrvaneTheme.wallet.text
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }
        Row {
            spacing: 6
            HudIcon {
                width: 11
                height: 11
                anchors.verticalCenter: parent.verticalCenter
                name: "hourglass"
                color: OrvaneTheme.wallet.small
            }
            Text {
                text: card.listing.window || ""
                textFormat: Text.PlainText
                color: OrvaneTheme.wallet.small
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 9
            }
        }
        Item {
            width: parent.width
            height: 16
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                width: parent.width - stock.implicitWidth - 8
                clip: true
                Text {
                    objectName: "listingSeller"
                    text: card.listing.seller || ""
                    textFormat: Text.PlainText
                    color: card.listing.yours ? OrvaneTheme.chain.good : OrvaneTheme.wallet.text
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 9
                }
                Text {
                    objectName: "listingStanding"
                    text: card.listing.standing || ""
                    textFormat: Text.PlainText
                    color: card.listing.standingGood ? OrvaneTheme.chain.good : OrvaneTheme.wallet.dim
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 9
                }
            }
            Text {
                id: stock
                objectName: "listingStock"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: card.listing.stock || ""
                textFormat: Text.PlainText
                color: card.listing.dim ? OrvaneTheme.wallet.dim : OrvaneTheme.attention
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 9
            }
        }
        Text {
            objectName: "listingChatId"
            visible: (card.listing.chatId || "") !== ""
            text: "copy the seller's chat id"
            color: OrvaneTheme.accent
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
            font.underline: true
            MouseArea {
                anchors.fill: parent
                anchors.margins: -8
                onClicked: card.model.copyChatId(card.listing.id)
            }
        }
        WalletButton {
            objectName: "listingBuy"
            visible: card.listing.canBuy === true
            width: parent.width
            compact: true
            caption: "BUY ONE"
            icon: "cart"
            color: OrvaneTheme.attention
            enabled: !card.model.busy
            onClicked: card.model.buy(card.listing.id)
        }
    }
}
