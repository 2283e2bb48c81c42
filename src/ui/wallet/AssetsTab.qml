import QtQuick
import QuenMark

// The ASSETS tab: the coin, the followed tokens (or a Solana address's token accounts), the buy
// and follow buttons, and the collectibles. Every text and row comes from AssetsTabModel.
Column {
    id: tab
    objectName: "assetsTab"
    property AssetsTabModel model

    readonly property color cyan: OrvaneTheme.accent
    readonly property color purple: OrvaneTheme.violet
    readonly property color pink: OrvaneTheme.pink
    readonly property color amber: OrvaneTheme.attention

    WalletHeading {
        objectName: "assetsHeading"
        width: tab.width
        text: tab.model.heading
        color: tab.cyan
    }
    AssetRow {
        objectName: "coinRow"
        title: tab.model.symbol
        subtitle: "the chain's own coin"
        amount: tab.model.coinAmount
        accent: tab.purple
    }

    // A chain that follows tokens.
    Column {
        width: tab.width
        visible: tab.model.followsTokens
        Repeater {
            model: tab.model.tokenRows
            AssetRow {
                objectName: "tokenRow" + index
                title: modelData.symbol
                subtitle: modelData.name
                amount: modelData.amount
                accent: tab.cyan
                tappable: true
                pressable: true
                onTapped: tab.model.openToken(modelData.address)
                onLongPressed: tab.model.removeToken(modelData.address)
            }
        }
        WalletNote {
            objectName: "tokenRefusal"
            visible: tab.model.tokenRefusal !== ""
            width: tab.width
            text: tab.model.tokenRefusal
            color: tab.amber
            tinted: true
        }
        WalletNote {
            objectName: "tokenError"
            visible: tab.model.tokenError !== ""
            width: tab.width
            text: tab.model.tokenError
            color: tab.amber
            tinted: true
        }
        WalletNote {
            objectName: "readingNote"
            visible: tab.model.readingNote !== ""
            width: tab.width
            text: tab.model.readingNote
            color: tab.cyan
            tinted: true
        }
        WalletText {
            objectName: "tapHint"
            visible: tab.model.tapHint
            width: tab.width
            small: true
            text: "Tap one to see what it is worth, buy it, or send it."
        }
        WalletButton {
            objectName: "buyButton"
            visible: tab.model.hasMarket
            width: tab.width
            caption: "BUY A COIN"
            color: tab.purple
            icon: "cart"
            onClicked: tab.model.openMarket()
        }
        WalletWhy {
            objectName: "noMarketWhy"
            visible: !tab.model.hasMarket
            width: tab.width
            title: "why there is nothing to buy here"
            text: tab.model.noMarketText
        }
        WalletButton {
            objectName: "followTokenButton"
            width: tab.width
            caption: "FOLLOW A TOKEN"
            color: tab.cyan
            icon: "plus"
            onClicked: tab.model.followToken()
        }
    }

    // A chain without tokens of its own kind: Solana's token accounts, or why there is one line.
    Column {
        width: tab.width
        visible: !tab.model.followsTokens
        Repeater {
            model: tab.model.followsTokens ? [] : tab.model.solanaTokens
            AssetRow {
                objectName: "solanaRow" + index
                title: modelData.symbol
                subtitle: modelData.name
                amount: modelData.amount
                accent: tab.cyan
                tappable: true
                onTapped: tab.model.openToken(modelData.address)
            }
        }
        WalletText {
            objectName: "solanaText"
            visible: tab.model.solanaTokens.length > 0
            width: tab.width
            small: true
            text: "Read from the chain itself, not from a list — these are the token accounts that belong to your address, with the name each coin carries on chain."
        }
        WalletWhy {
            objectName: "oneLineWhy"
            visible: tab.model.solanaTokens.length === 0
            width: tab.width
            title: "why only one line here"
            text: tab.model.oneLineText
        }
    }

    // The collectibles.
    WalletHeading {
        objectName: "collectiblesHeading"
        width: tab.width
        text: "COLLECTIBLES"
        color: tab.pink
    }
    WalletWhy {
        objectName: "nftWhy"
        visible: !tab.model.ownChain
        width: tab.width
        title: tab.model.nftWhyTitle
        text: "Finding what you own means reading the trail of transfers, and on a public chain that trail is far too long for a phone. Doing it there needs an indexing service — a third party you would have to tell which address you are.\n\nThat is exactly what the rest of this app avoids, so it does not happen quietly. On Quen Mark it is not needed: we are the node, and the whole log fits."
    }
    Column {
        width: tab.width
        visible: tab.model.ownChain
        WalletNote {
            objectName: "nftError"
            visible: tab.model.nftError !== ""
            width: tab.width
            text: tab.model.nftError
            color: tab.amber
            tinted: true
        }
        Repeater {
            model: tab.model.nfts
            WalletCard {
                objectName: "nftCard" + index
                x: 16
                width: tab.width - 32
                border: Qt.rgba(tab.pink.r, tab.pink.g, tab.pink.b, 0.22)
                Item {
                    width: parent.width
                    height: 40
                    Rectangle {
                        id: tile
                        width: 40
                        height: 40
                        radius: 8
                        color: Qt.rgba(tab.pink.r, tab.pink.g, tab.pink.b, 0.18)
                        border.width: 1
                        border.color: Qt.rgba(tab.pink.r, tab.pink.g, tab.pink.b, 0.40)
                        WalletIcon {
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            name: "token"
                            color: tab.pink
                        }
                    }
                    Column {
                        x: tile.width + 10
                        width: parent.width - x - number.width - 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text {
                            objectName: "nftTitle" + index
                            width: parent.width
                            text: modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: "white"
                            font.family: OrvaneTheme.fontTitle
                            font.weight: Font.Bold
                            font.pixelSize: 11
                        }
                        Text {
                            objectName: "nftContract" + index
                            width: parent.width
                            text: modelData.contract
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: OrvaneTheme.wallet.label
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 10
                        }
                    }
                    Text {
                        id: number
                        objectName: "nftNumber" + index
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width * 0.4)
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideMiddle
                        text: modelData.number
                        textFormat: Text.PlainText
                        color: tab.pink
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 13
                    }
                }
            }
        }
        WalletEmpty {
            objectName: "nftEmpty"
            visible: tab.model.nftEmptyTitle !== ""
            width: tab.width
            icon: "token"
            title: tab.model.nftEmptyTitle
            text: tab.model.nftEmptyText
        }
        WalletButton {
            objectName: "findNftsButton"
            width: tab.width
            caption: tab.model.findCaption
            color: tab.pink
            icon: "radar"
            enabled: !tab.model.nftBusy
            onClicked: tab.model.scanNfts()
        }
    }
    Item { width: 1; height: 16 }
}
