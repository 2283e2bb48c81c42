import QtQuick
import QuenMark

// The coin market sheet: the heading, the search field, the note while built-in coins are still
// read, one row per coin (number, badge, symbol and name, price and change, "you hold some"), the
// empty block, and where the prices come from. Every decision is MarketSheetState's.
Column {
    id: view
    objectName: "marketSheet"
    property MarketSheetState model

    WalletHeading {
        objectName: "marketHeading"
        width: view.width
        text: view.model ? view.model.heading : ""
        color: OrvaneTheme.accent
    }
    WalletField {
        objectName: "marketSearch"
        width: view.width
        hint: "search by name or symbol"
        text: view.model ? view.model.search : ""
        onEdited: (text) => view.model.search = text
    }
    WalletNote {
        objectName: "marketReading"
        width: view.width
        visible: view.model && view.model.readingNote !== ""
        text: view.model ? view.model.readingNote : ""
    }

    Repeater {
        model: view.model ? view.model.rows : []
        Item {
            id: row
            objectName: "coinRow" + index
            width: view.width
            height: card.height
            readonly property var coin: modelData

            WalletCard {
                id: card
                x: 16
                width: row.width - 32
                padding: 10
                border: row.coin.holds ? Qt.rgba(0.12, 0.89, 0.6, 0.55) : OrvaneTheme.wallet.hairline

                Item {
                    width: parent.width
                    height: Math.max(36, names.implicitHeight, prices.implicitHeight)
                    MouseArea { anchors.fill: parent; onClicked: view.model.choose(row.coin.address) }
                    Text {
                        id: number
                        width: 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.coin.number
                        color: OrvaneTheme.wallet.label
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 10
                    }
                    Rectangle {
                        id: badge
                        x: 22
                        anchors.verticalCenter: parent.verticalCenter
                        width: 30; height: 30; radius: 15
                        color: Qt.rgba(row.coin.accent.r, row.coin.accent.g, row.coin.accent.b, 0.14)
                        border.width: 1
                        border.color: Qt.rgba(row.coin.accent.r, row.coin.accent.g, row.coin.accent.b, 0.55)
                        Text {
                            anchors.centerIn: parent
                            text: row.coin.letter
                            textFormat: Text.PlainText
                            color: row.coin.accent
                            font.family: OrvaneTheme.fontTitle
                            font.weight: Font.Bold
                            font.pixelSize: 12
                        }
                    }
                    Column {
                        id: names
                        x: badge.x + badge.width + 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: prices.x - x - 8
                        Text {
                            objectName: "coinRow" + index + "Symbol"
                            width: parent.width
                            text: row.coin.symbol
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: OrvaneTheme.drawnOnSurface
                            font.family: OrvaneTheme.fontBody
                            font.weight: Font.Bold
                            font.pixelSize: 15
                        }
                        Text {
                            visible: row.coin.name !== ""
                            width: parent.width
                            text: row.coin.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: OrvaneTheme.wallet.small
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 10
                        }
                    }
                    Column {
                        id: prices
                        x: chevron.x - width - 6
                        width: 110
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            objectName: "coinRow" + index + "Price"
                            width: parent.width
                            horizontalAlignment: Text.AlignRight
                            text: row.coin.price
                            color: row.coin.hasPrice ? OrvaneTheme.drawnOnSurface : OrvaneTheme.wallet.dim
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 12
                        }
                        Text {
                            objectName: "coinRow" + index + "Change"
                            visible: row.coin.hasPrice
                            width: parent.width
                            horizontalAlignment: Text.AlignRight
                            text: row.coin.change
                            color: row.coin.changeUp ? OrvaneTheme.healthy : OrvaneTheme.error
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 10
                        }
                        Text {
                            objectName: "coinRow" + index + "Holds"
                            visible: row.coin.holds
                            width: parent.width
                            horizontalAlignment: Text.AlignRight
                            text: "you hold some"
                            color: OrvaneTheme.healthy
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 9
                        }
                    }
                    WalletIcon {
                        id: chevron
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16; height: 16
                        name: "chevronRight"
                        color: OrvaneTheme.wallet.dim
                    }
                }
            }
        }
    }

    WalletEmpty {
        objectName: "marketEmpty"
        width: view.width
        visible: view.model && view.model.emptyTitle !== ""
        icon: "search"
        title: view.model ? view.model.emptyTitle : ""
        text: view.model ? view.model.emptyText : ""
    }
    WalletText {
        objectName: "marketFoot"
        width: view.width
        small: true
        text: view.model ? view.model.footText : ""
    }
}
