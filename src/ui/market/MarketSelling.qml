import QtQuick
import QuenMark

// SELLING: the paid orders to answer, what this wallet sells (with CHANGE PRICE OR STOCK), and
// the form that puts something up.
Column {
    id: selling
    property MarketSectionState model
    readonly property var answer: model ? model.toAnswer : []
    readonly property var listings: model ? model.myListings : []

    MarketLocked {
        visible: selling.model.locked
        width: parent.width
    }

    Column {
        visible: !selling.model.locked
        width: parent.width

        Column {
            visible: selling.answer.length > 0
            width: parent.width
            WalletHeading {
                width: parent.width
                text: "ORDERS TO ANSWER"
                color: OrvaneTheme.chain.good
            }
            Repeater {
                model: selling.answer
                MarketOrderCard {
                    required property var modelData
                    required property int index
                    objectName: "saleCard" + index
                    x: 16
                    width: selling.width - 32
                    order: modelData
                    model: selling.model
                }
            }
        }

        WalletHeading {
            width: parent.width
            text: "WHAT YOU SELL"
            color: OrvaneTheme.attention
        }
        WalletText {
            visible: selling.listings.length === 0
            width: parent.width
            text: "Nothing up yet. Anything you list stays yours: nobody can take it down, change your price, or ask you for a cut."
        }
        Repeater {
            model: selling.listings
            Column {
                required property var modelData
                required property int index
                x: 16
                width: selling.width - 32
                MarketListingCard {
                    objectName: "sellingCard" + index
                    width: parent.width
                    listing: modelData
                    model: selling.model
                }
                WalletButton {
                    objectName: "changeButton" + index
                    width: parent.width
                    compact: true
                    caption: "CHANGE PRICE OR STOCK"
                    icon: "pencil"
                    color: OrvaneTheme.attention
                    enabled: !selling.model.busy
                    onClicked: selling.model.change(modelData.id)
                }
            }
        }

        WalletHeading {
            width: parent.width
            text: "PUT SOMETHING UP"
            color: OrvaneTheme.attention
        }
        WalletField {
            objectName: "sellName"
            width: parent.width
            hint: "what is it"
            text: selling.model.nameText
            onEdited: (t) => selling.model.nameText = t
        }
        WalletField {
            objectName: "sellDescription"
            width: parent.width
            hint: "what a buyer should know"
            lines: 3
            text: selling.model.descriptionText
            onEdited: (t) => selling.model.descriptionText = t
        }
        WalletField {
            objectName: "sellCategory"
            width: parent.width
            hint: "category (your own words)"
            text: selling.model.categoryText
            onEdited: (t) => selling.model.categoryText = t
        }
        Row {
            width: parent.width
            WalletField {
                objectName: "sellPrice"
                width: parent.width * 0.64
                hint: "price in " + selling.model.coin
                number: true
                text: selling.model.priceText
                onEdited: (t) => selling.model.priceText = t
            }
            WalletField {
                objectName: "sellStock"
                width: parent.width * 0.36
                hint: "how many"
                number: true
                text: selling.model.stockText
                onEdited: (t) => selling.model.stockText = t
            }
        }

        WalletHeading {
            width: parent.width
            text: "YOUR REFUND PROMISE"
            color: OrvaneTheme.attention
        }
        WalletText {
            width: parent.width
            small: true
            text: "You are paid the moment somebody orders. What you set here is how long you promise to take it back if they are not happy — a download and a hand-built table are not the same promise. It goes on the listing where a buyer reads it before paying, and an order keeps the window it was bought under: you cannot shorten it afterwards."
        }
        WalletField {
            objectName: "sellDays"
            width: parent.width
            hint: "days you can refund"
            number: true
            text: selling.model.refundDaysText
            onEdited: (t) => selling.model.refundDaysText = t
        }
        WalletText {
            width: parent.width
            small: true
            text: "Between 1 and 90 days. A refund comes out of your own balance — there is nothing held here to give back — and the contract lets you do it after the window too. What the window fixes is the promise you are judged on."
        }
        WalletText {
            objectName: "sellAs"
            width: parent.width
            small: true
            color: OrvaneTheme.attention
            text: "It goes up as " + selling.model.listingIdentity + "."
        }
        WalletButton {
            objectName: "sellPutUp"
            width: parent.width
            caption: "PUT IT UP FOR SALE"
            color: OrvaneTheme.attention
            enabled: !selling.model.busy
            onClicked: selling.model.putUp()
        }
        WalletText {
            width: parent.width
            small: true
            text: "This goes on the chain, publicly and permanently: the name, the description, the price and your address. Everything else — where it goes, who you are, what you agree — belongs in the chat, sealed. There is deliberately no field for it here."
        }
    }

    MarketHowItWorks { width: parent.width }
}
