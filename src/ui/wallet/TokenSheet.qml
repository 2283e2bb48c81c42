import QtQuick
import QuenMark

// The token sheet: badge, symbol and name, the balance with its dollar value, the price chart with
// its period chips (or NO PRICE), the buttons, the contract card, the details and HIDE THIS TOKEN.
// Every decision is TokenSheetState's.
Column {
    id: view
    objectName: "tokenSheet"
    property TokenSheetState model

    // Header: the badge, the symbol and the name.
    Item {
        width: view.width
        height: 60
        Rectangle {
            objectName: "tokenBadge"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 44; height: 44; radius: 22
            readonly property color tint: view.model ? view.model.badgeColor : OrvaneTheme.accent
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)
            border.width: 1.2
            border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.55)
            Text {
                objectName: "tokenBadgeText"
                anchors.centerIn: parent
                text: view.model ? view.model.badge : ""
                textFormat: Text.PlainText
                color: parent.tint
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: 14
            }
        }
        Column {
            x: 72
            width: view.width - x - 16
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "tokenSymbol"
                width: parent.width
                text: view.model ? view.model.symbol : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: OrvaneTheme.drawnOnSurface
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: 18
            }
            Text {
                objectName: "tokenName"
                visible: view.model && view.model.name !== ""
                width: parent.width
                text: view.model ? view.model.name : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: OrvaneTheme.wallet.small
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 11
            }
        }
    }

    // The balance line.
    Column {
        x: 16
        width: view.width - 32
        bottomPadding: 8
        Text {
            objectName: "tokenBalance"
            width: parent.width
            text: view.model ? view.model.balanceLine : ""
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            color: OrvaneTheme.drawnOnSurface
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 20
        }
        Text {
            objectName: "tokenDollars"
            visible: view.model && view.model.dollarLine !== ""
            text: view.model ? view.model.dollarLine : ""
            color: OrvaneTheme.wallet.small
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 11
        }
    }

    // The chart area: loading, the chart with its chips, or NO PRICE.
    WalletCard {
        objectName: "tokenLoading"
        x: 16
        width: view.width - 32
        visible: view.model && view.model.loading
        Item {
            width: parent.width
            height: 108 - 2 * 13 - 8
            Text {
                anchors.centerIn: parent
                text: "reading the price…"
                color: OrvaneTheme.wallet.small
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 11
            }
        }
    }
    WalletCard {
        objectName: "tokenChart"
        x: 16
        width: view.width - 32
        visible: view.model && view.model.hasChart
        Column {
            width: parent.width
            spacing: 6
            Item {
                width: parent.width
                height: 22
                Text {
                    objectName: "tokenPrice"
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.model ? view.model.priceText : ""
                    color: OrvaneTheme.drawnOnSurface
                    font.family: OrvaneTheme.fontMono
                    font.weight: Font.Bold
                    font.pixelSize: 16
                }
                Text {
                    objectName: "tokenChange"
                    x: 130
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.model ? view.model.changeText : ""
                    color: view.model ? view.model.lineColor : OrvaneTheme.healthy
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 12
                }
                Text {
                    objectName: "tokenDays"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.model ? view.model.daysText : ""
                    color: OrvaneTheme.wallet.label
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
            }
            Lijn {
                objectName: "tokenLine"
                width: parent.width
                height: 84
                prices: view.model ? view.model.prices : []
                color: view.model ? view.model.lineColor : OrvaneTheme.healthy
            }
            Item {
                width: parent.width
                height: 16
                Text {
                    objectName: "tokenLow"
                    text: view.model ? view.model.lowText : ""
                    color: OrvaneTheme.wallet.small
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
                Text {
                    objectName: "tokenHigh"
                    anchors.right: parent.right
                    text: view.model ? view.model.highText : ""
                    color: OrvaneTheme.wallet.small
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
            }
        }
    }
    Row {
        objectName: "tokenPeriods"
        x: 16
        width: view.width - 32
        spacing: 6
        visible: view.model && view.model.hasChart
        bottomPadding: 6
        Repeater {
            model: view.model ? view.model.periods : []
            Rectangle {
                objectName: "period_" + modelData.label
                width: (view.width - 32 - 18) / 4
                height: 30
                radius: 8
                color: modelData.chosen ? Qt.rgba(0.133, 0.878, 1, 36 / 255) : "transparent"
                border.width: 1
                border.color: modelData.chosen ? Qt.rgba(0.133, 0.878, 1, 128 / 255) : OrvaneTheme.wallet.hairline
                Text {
                    anchors.centerIn: parent
                    text: modelData.label
                    color: modelData.chosen ? OrvaneTheme.accent : OrvaneTheme.wallet.dim
                    font.family: OrvaneTheme.fontTitle
                    font.weight: Font.Bold
                    font.pixelSize: 9
                }
                MouseArea { anchors.fill: parent; onClicked: view.model.choosePeriod(modelData.days) }
            }
        }
    }
    WalletCard {
        objectName: "tokenNoPrice"
        x: 16
        width: view.width - 32
        visible: view.model && !view.model.loading && !view.model.hasChart
        border: Qt.rgba(1, 0.71, 0.14, 0.28)
        Column {
            width: parent.width
            spacing: 6
            Text {
                objectName: "tokenNoPriceTitle"
                text: "NO PRICE"
                color: OrvaneTheme.attention
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: 11
                font.letterSpacing: 1.2
            }
            Text {
                objectName: "tokenNoPriceText"
                width: parent.width
                text: view.model ? view.model.noPriceText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.4
                color: OrvaneTheme.wallet.text
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
        }
    }

    // The buttons: each closes the sheet, then the panel acts.
    Row {
        width: view.width
        visible: view.model && view.model.canTrade
        WalletButton { objectName: "tokenBuy"; width: view.width / 2; compact: false; caption: "BUY"; icon: "cart"; color: OrvaneTheme.violet; onClicked: view.model.buy() }
        WalletButton { objectName: "tokenSell"; width: view.width / 2; caption: "SELL"; icon: "swap"; color: OrvaneTheme.violet; onClicked: view.model.sell() }
    }
    Row {
        width: view.width
        WalletButton { objectName: "tokenSend"; width: view.width / 2; caption: "SEND"; icon: "arrowUpRight"; color: OrvaneTheme.accent; onClicked: view.model.send() }
        WalletButton { objectName: "tokenReceive"; width: view.width / 2; caption: "RECEIVE"; icon: "arrowDownLeft"; color: OrvaneTheme.healthy; onClicked: view.model.receive() }
    }
    WalletButton {
        objectName: "tokenUnwrap"
        width: view.width
        visible: view.model && view.model.canUnwrap
        caption: view.model ? view.model.unwrapCaption : ""
        icon: "undo"
        color: OrvaneTheme.attention
        onClicked: view.model.unwrap()
    }
    WalletText {
        objectName: "tokenUnwrapNote"
        width: view.width
        visible: view.model && view.model.canUnwrap
        small: true
        text: view.model ? view.model.unwrapNote : ""
    }
    WalletWhy {
        objectName: "tokenNoTrade"
        width: view.width
        visible: view.model && !view.model.canTrade
        title: "why there is no buy button here"
        text: view.model ? view.model.noTradeText : ""
    }

    // The contract.
    WalletHeading { width: view.width; text: "THE CONTRACT"; color: OrvaneTheme.accent }
    WalletCard {
        objectName: "tokenContractCard"
        x: 16
        width: view.width - 32
        Column {
            width: parent.width
            Text {
                objectName: "tokenContract"
                width: parent.width
                text: view.model ? view.model.contract : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: OrvaneTheme.drawnOnSurface
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 12
            }
            Text {
                text: "tap to copy"
                color: OrvaneTheme.wallet.label
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 9
            }
        }
        MouseArea { anchors.fill: parent; onClicked: view.model.copyContract() }
    }
    WalletRow { objectName: "tokenPrecision"; width: view.width; label: "PRECISION"; value: view.model ? view.model.precision : "" }
    WalletRow { objectName: "tokenChain"; width: view.width; label: "CHAIN"; value: view.model ? view.model.chainName : "" }
    WalletRow { objectName: "tokenOrigin"; width: view.width; label: "IN THIS WALLET"; value: view.model ? view.model.origin : "" }
    WalletWhy {
        width: view.width
        title: "where each of these numbers comes from"
        text: view.model ? view.model.whyText : ""
    }
    WalletButton {
        objectName: "tokenHide"
        x: 16
        width: view.width - 32
        caption: "HIDE THIS TOKEN"
        icon: "eyeOff"
        color: OrvaneTheme.error
        compact: true
        onClicked: view.model.hide()
    }
    WalletText {
        width: view.width
        small: true
        text: view.model ? view.model.hideNote : ""
    }
}
