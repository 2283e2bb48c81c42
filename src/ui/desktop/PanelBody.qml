import QtQuick
import QuenMark

// The body of a desktop panel (the panel table's `body`, or `tileBody` for a tile), with 12 px of
// room at the sides. A body that does not scroll itself sits in a vertical scroll view; a tile's
// body takes no pointer input. The chain panels are renewed whenever the feed notifies.
Item {
    id: host

    property var def: ({})
    property bool tile: false
    property QtObject feed: null
    property QtObject root: null
    readonly property string kind: (tile ? def.tileBody : def.body) || ""
    readonly property int rows: (tile ? def.tileRows : def.rows) || 0
    readonly property Item item: loader.item
    // The wallet and the market lay out their own scrolling and have no height of their own: the
    // body asks for the height of what their scroller holds (420 until it is there) and 12 below
    // it, as the other bodies have, so the window is as high as its content where it has the room
    // (the focus slot, a tile) and scrolls where it has not.
    readonly property bool ownScroller: kind === "wallet" || kind === "market"
    property Flickable ownScrollerView: null
    readonly property real ownScrollerHeight: ownScrollerView
        ? Math.ceil(ownScrollerView.contentHeight + ownScrollerView.topMargin + ownScrollerView.bottomMargin) + 12
        : 420

    implicitHeight: ownScroller ? Math.max(120, ownScrollerHeight) : loader.height + 24
    enabled: !tile

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: host.ownScroller ? height : loader.height + 24
        interactive: !host.tile && !host.ownScroller && contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Loader {
            id: loader
            x: host.ownScroller ? 0 : 12
            y: host.ownScroller ? 0 : 12
            width: flick.width - 2 * x
            height: host.ownScroller ? flick.height : (item ? item.implicitHeight : 0)
            sourceComponent: {
                switch (host.kind) {
                case "chat": return chat
                case "consensus": case "health": case "blocks": case "accounts": return chainPanel
                case "limits": return limits
                case "settings": return settings
                case "wallet": return wallet
                case "market": return market
                case "apps": return apps
                default: return null
                }
            }
        }
    }

    Component {
        id: chat
        ChatPanel { width: loader.width; fixedHeight: host.rows; root: host.root; feed: host.feed }
    }
    Component {
        id: market
        MarketSection {
            id: marketBody
            width: loader.width
            height: loader.height
            root: host.root
            feed: host.feed
            Component.onCompleted: host.ownScrollerView = marketBody.scroller
            Component.onDestruction: host.ownScrollerView = null
        }
    }
    Component { id: apps; AppsSoonPanel { width: loader.width; feed: host.feed } }
    Component { id: limits; LimitsPanel { width: loader.width } }
    Component {
        id: wallet
        WalletPanel {
            id: walletBody
            width: loader.width
            height: loader.height
            root: host.root
            Component.onCompleted: {
                for (let i = 0; i < walletBody.children.length; ++i)
                    if (walletBody.children[i].objectName === "walletScroller")
                        host.ownScrollerView = walletBody.children[i]
            }
            Component.onDestruction: host.ownScrollerView = null
        }
    }
    Component { id: settings; SettingsPanel { width: loader.width; root: host.root } }
    Component {
        id: chainPanel
        ChainPanelHost { width: loader.width; feed: host.feed; kind: host.kind; rows: host.rows }
    }
}
