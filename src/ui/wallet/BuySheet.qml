import QtQuick
import QuenMark

// The trade sheet: the side switch, the amount, AVAILABLE, the outcome card, the drift picker, the
// buttons, the status note, the after-sell note and where the price comes from; a chain without an
// exchange shows only NO EXCHANGE HERE. Every decision is BuySheetState's.
Column {
    id: view
    objectName: "buySheet"
    property BuySheetState model

    readonly property bool trades: model && !model.noExchange

    WalletHeading {
        objectName: "buyHeading"
        width: view.width
        visible: view.model && view.model.noExchange
        text: view.model ? view.model.heading : ""
        color: OrvaneTheme.violet
    }
    WalletEmpty {
        objectName: "buyNoExchange"
        width: view.width
        visible: view.model && view.model.noExchange
        icon: "swap"
        title: "NO EXCHANGE HERE"
        text: view.model ? view.model.noExchangeText : ""
    }

    Column {
        width: view.width
        visible: view.trades

        Item { width: 1; height: 6 }
        // 1. The side switch.
        Row {
            x: 16
            width: view.width - 32
            spacing: 8
            Repeater {
                model: [false, true]
                Rectangle {
                    objectName: modelData ? "sideSell" : "sideBuy"
                    readonly property bool chosen: view.model && view.model.selling === modelData
                    width: (view.width - 32 - 8) / 2
                    height: 38
                    radius: 10
                    color: chosen ? Qt.rgba(0.616, 0.357, 1, 0.16) : "transparent"
                    border.width: 1
                    border.color: chosen ? Qt.rgba(0.616, 0.357, 1, 0.6) : OrvaneTheme.wallet.hairline
                    Text {
                        objectName: parent.objectName + "Text"
                        anchors.centerIn: parent
                        text: view.model ? (modelData ? view.model.sellLabel : view.model.buyLabel) : ""
                        textFormat: Text.PlainText
                        color: parent.chosen ? OrvaneTheme.violet : OrvaneTheme.wallet.dim
                        font.family: OrvaneTheme.fontTitle
                        font.weight: Font.Bold
                        font.pixelSize: 10
                    }
                    MouseArea { anchors.fill: parent; onClicked: view.model.setSide(modelData) }
                }
            }
        }
        // 2. What goes where.
        WalletText {
            objectName: "buyIntro"
            width: view.width
            small: true
            text: view.model ? view.model.intro : ""
        }
        // 3. The amount.
        WalletHeading { width: view.width; text: "YOU GIVE"; color: OrvaneTheme.accent }
        WalletField {
            objectName: "buyAmount"
            width: view.width
            number: true
            hint: view.model ? view.model.amountHint : ""
            text: view.model ? view.model.amount : ""
            onEdited: (text) => view.model.amount = text
        }
        // 4. AVAILABLE.
        WalletRow {
            objectName: "buyAvailable"
            width: view.width
            label: "AVAILABLE"
            value: view.model ? view.model.available : ""
        }
        // 5. The outcome card.
        WalletHeading { width: view.width; text: "YOU RECEIVE"; color: OrvaneTheme.accent }
        WalletCard {
            objectName: "buyOutcome"
            x: 16
            width: view.width - 32
            border: view.model && view.model.hasQuote ? Qt.rgba(0.133, 0.878, 1, 0.55) : OrvaneTheme.wallet.hairline
            Column {
                width: parent.width
                spacing: 4
                Text {
                    objectName: "buyOutcomeText"
                    visible: view.model && !view.model.hasQuote
                    width: parent.width
                    text: view.model ? view.model.outcomeText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: OrvaneTheme.wallet.small
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 11
                }
                Text {
                    objectName: "buyOut"
                    visible: view.model && view.model.hasQuote
                    width: parent.width
                    text: view.model ? view.model.outAmount : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    color: OrvaneTheme.drawnOnSurface
                    font.family: OrvaneTheme.fontMono
                    font.weight: Font.Bold
                    font.pixelSize: 18
                }
                Text {
                    objectName: "buyMinimum"
                    visible: view.model && view.model.hasQuote
                    width: parent.width
                    text: view.model ? view.model.minimumText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: OrvaneTheme.wallet.text
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
                Text {
                    objectName: "buyFee"
                    visible: view.model && view.model.hasQuote
                    text: view.model ? view.model.feeText : ""
                    color: OrvaneTheme.wallet.small
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
            }
        }
        // 6. The drift picker.
        WalletHeading { width: view.width; text: "HOW MUCH DRIFT YOU ACCEPT"; color: OrvaneTheme.attention }
        Row {
            x: 16
            width: view.width - 32
            spacing: 6
            Repeater {
                model: [{label: "0.1%", tenths: 1}, {label: "0.5%", tenths: 5}, {label: "1%", tenths: 10}, {label: "3%", tenths: 30}]
                Rectangle {
                    objectName: "drift_" + modelData.tenths
                    readonly property bool chosen: view.model && view.model.drift === modelData.tenths
                    width: (view.width - 32 - 18) / 4
                    height: 32
                    radius: 8
                    color: chosen ? Qt.rgba(1, 0.71, 0.14, 0.14) : "transparent"
                    border.width: 1
                    border.color: chosen ? Qt.rgba(1, 0.71, 0.14, 0.55) : OrvaneTheme.wallet.hairline
                    Text {
                        anchors.centerIn: parent
                        text: modelData.label
                        color: parent.chosen ? OrvaneTheme.attention : OrvaneTheme.wallet.dim
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 11
                    }
                    MouseArea { anchors.fill: parent; onClicked: view.model.chooseDrift(modelData.tenths) }
                }
            }
        }
        WalletText {
            width: view.width
            small: true
            text: "Wider means the swap goes through more often and you can lose more on it. Tighter means it fails more often, and then you are only out the gas."
        }
        // 7. The buttons.
        WalletButton {
            objectName: "buyAllow"
            width: view.width
            visible: view.model && view.model.allowFirst
            caption: view.model ? view.model.allowCaption : ""
            icon: "lockOpen"
            color: OrvaneTheme.attention
            enabled: view.model && !view.model.working
            onClicked: view.model.allow()
        }
        WalletText {
            objectName: "buyAllowNote"
            width: view.width
            visible: view.model && view.model.allowFirst
            small: true
            text: view.model ? view.model.allowNote : ""
        }
        WalletButton {
            objectName: "buyAction"
            width: view.width
            visible: view.model && !view.model.allowFirst
            caption: view.model ? view.model.actionCaption : ""
            icon: "swap"
            color: OrvaneTheme.violet
            enabled: view.model && view.model.actionEnabled
            onClicked: view.model.swap()
        }
        // 8. The status.
        WalletNote {
            objectName: "buyStatus"
            width: view.width
            visible: view.model && view.model.status !== ""
            text: view.model ? view.model.status : ""
            color: view.model && view.model.statusGood ? OrvaneTheme.healthy : OrvaneTheme.attention
            tinted: true
        }
        // 9. After a sell.
        WalletText {
            objectName: "buyAfterSell"
            width: view.width
            visible: view.model && view.model.selling
            small: true
            text: view.model ? view.model.afterSellNote : ""
        }
        // 10. Where the price comes from.
        WalletWhy {
            width: view.width
            title: "where this price comes from"
            text: view.model ? view.model.whyText : ""
        }
    }
}
