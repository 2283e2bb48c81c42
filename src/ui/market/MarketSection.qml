import QtQuick
import QuenMark

// The MARKET section: the market book of the lane in use, in one scrolling list that a pull
// down syncs. While the chain feed has never answered only its offline card shows; without a
// contract the header and why it is empty; with one the tabs BROWSE, ORDERS and SELLING. Every
// question (the buy sheet, the dialogs) is asked by the model and answered here.
Item {
    id: section
    objectName: "marketSection"

    // The root notifier; the singleton unless a host gives one.
    property QtObject root: OrvaneProvider
    property QtObject feed: null
    // Room left free at the foot for what the host draws over it (the phone shell's raised middle
    // button): what a sheet or a dialog asks is answered above it.
    property real bottomCover: 0
    readonly property alias model: market
    readonly property alias scroller: scroller

    MarketSectionState {
        id: market
        root: section.root
    }

    // One sync after the first frame; later ones come from the user and the feed.
    Timer {
        interval: 0
        running: true
        onTriggered: market.sync()
    }

    readonly property bool online: feed ? feed.hasDocument : true
    readonly property var hero: market.hero
    readonly property color flavour: hero.hidden ? OrvaneTheme.violet : OrvaneTheme.attention
    readonly property real side: 16

    // Every layout while online: a new set of contract accounts while no market is known starts
    // a search (the model starts none for a set it has seen).
    onHeroChanged: if (online) Qt.callLater(market.searchAgainIfNeeded)

    // What the model says answers what the user did, often far down the page (PUT IT UP FOR SALE
    // at the end of SELLING): the list scrolls until the status note stands in view above what
    // the host draws over its foot, and follows it while the page settles, until the user scrolls.
    property bool revealing: false
    function revealStatus() {
        revealing = true
        reveal()
    }
    function reveal() {
        const note = scroller.headerItem ? scroller.headerItem.statusNote : null
        if (!note || !note.visible) {
            revealing = false
            return
        }
        const top = note.mapToItem(scroller.contentItem, 0, 0).y
        const seen = scroller.height - section.bottomCover
        let y = scroller.contentY
        if (top + note.height + 12 > y + seen)
            y = top + note.height + 12 - seen
        if (top - 12 < y)
            y = top - 12
        const least = scroller.originY
        const most = Math.max(least, scroller.originY + scroller.contentHeight - scroller.height)
        scroller.contentY = Math.max(least, Math.min(y, most))
    }
    Connections {
        target: market
        function onStatusSaid() { section.revealStatus() }
    }
    Connections {
        target: section.revealing && scroller.headerItem ? scroller.headerItem.statusNote : null
        function onYChanged() { section.reveal() }
        function onHeightChanged() { section.reveal() }
    }
    // The list places its header anew when the header's height changes (the note that came):
    // the note moves with it though its own place in the header stays.
    Connections {
        target: section.revealing ? scroller : null
        function onOriginYChanged() { section.reveal() }
        function onContentHeightChanged() { section.reveal() }
    }

    // One list: the sections above the tabs as its header, BROWSE's cards as its rows (only the
    // rows in view exist), and the rest of the chosen tab as its footer.
    ListView {
        id: scroller
        objectName: "marketScroller"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (verticalOvershoot < -70) market.sync()
        onMovementStarted: section.revealing = false
        model: section.online && market.ready && market.tab === 0 ? market.forSaleModel : null
        spacing: 0
        header: top
        footer: tail
        delegate: MarketListingCard {
            required property var card
            required property int index
            objectName: "browseCard" + index
            x: section.side
            width: scroller.width - 2 * section.side
            listing: card
            model: market
        }
    }

    Component {
        id: top
        Column {
            id: body
            width: scroller.width
            topPadding: 12
            spacing: 4
            readonly property Item statusNote: statusNoteItem

            ChainFrame {
                x: section.side
                width: parent.width - 2 * section.side
                visible: !section.online
                loading: section.feed ? section.feed.loading : false
                hasDocument: section.online
                error: section.feed ? section.feed.error : ""
            }

            ChainHero {
                objectName: "marketHero"
                visible: section.online
                x: section.side
                width: parent.width - 2 * section.side
                color: section.flavour
                icon: "shop"
                title: section.hero.title || ""
                subtitle: section.hero.subtitle || ""
                kpis: [
                    { caption: "FOR SALE", value: String(section.hero.forSale || 0), color: section.flavour },
                    { caption: "YOUR ORDERS", value: String(section.hero.yourOrders || 0), color: section.flavour },
                    { caption: "TO ANSWER", value: String(section.hero.toAnswer || 0),
                      color: (section.hero.toAnswer || 0) > 0 ? OrvaneTheme.chain.good : OrvaneTheme.wallet.dim }
                ]
                trailing: ChainBadge {
                    objectName: "marketBadge"
                    text: section.hero.badge || ""
                    color: section.hero.badgeRed ? OrvaneTheme.chain.bad : section.flavour
                }
            }

            WalletText {
                objectName: "marketHiddenNote"
                visible: section.online && section.hero.hidden === true
                width: parent.width
                small: true
                text: "This is the hidden market: another contract, with its own listings and its own orders. What you sell in the open is not here, and turning Orbot off puts you back there."
            }

            ModeBanner {
                objectName: "marketModeBanner"
                width: parent.width
                shown: section.online && market.torInUse
                line: market.routeLine
            }

            MarketIdentity {
                objectName: "marketIdentity"
                visible: section.online && market.identity.shown === true
                width: parent.width
                model: market
            }

            WalletNote {
                id: statusNoteItem
                objectName: "marketStatus"
                visible: section.online && market.status !== ""
                width: parent.width
                tinted: true
                text: market.status
                color: market.busy ? OrvaneTheme.accent : OrvaneTheme.attention
            }

            WalletNote {
                objectName: "marketCleared"
                visible: section.online && (section.hero.cleared || "") !== ""
                width: parent.width
                tinted: true
                text: section.hero.cleared || ""
                color: OrvaneTheme.attention
            }

            WalletNote {
                objectName: "marketError"
                visible: section.online && (section.hero.error || "") !== ""
                width: parent.width
                tinted: true
                text: section.hero.error || ""
                color: OrvaneTheme.chain.bad
            }

            WalletNote {
                objectName: "marketSkipped"
                visible: section.online && (section.hero.skipped || "") !== ""
                width: parent.width
                tinted: true
                text: section.hero.skipped || ""
                color: OrvaneTheme.attention
            }

            WalletButton {
                objectName: "marketDiagnose"
                visible: section.online && (section.hero.error || "") !== "" && section.hero.hidden === true
                x: section.side
                width: parent.width - 2 * section.side
                compact: true
                caption: "WHERE DOES IT GET STUCK?"
                color: OrvaneTheme.violet
                enabled: !market.busy
                onClicked: market.diagnose()
            }

            MarketAbsent {
                objectName: "marketAbsent"
                visible: section.online && !market.ready
                width: parent.width
                model: market
            }

            Column {
                objectName: "marketLive"
                visible: section.online && market.ready
                width: parent.width
                spacing: 4

                SectionTabs {
                    objectName: "marketTabs"
                    x: section.side
                    width: parent.width - 2 * section.side
                    labels: ["BROWSE", "ORDERS", "SELLING"]
                    icons: ["shop", "document", "coins"]
                    index: market.tab
                    accent: OrvaneTheme.attention
                    onSelect: (i) => market.tab = i
                }

                WalletButton {
                    objectName: "marketRefresh"
                    x: section.side
                    width: parent.width - 2 * section.side
                    compact: true
                    caption: section.hero.badge === "READING" ? "READING…" : "REFRESH"
                    icon: "refresh"
                    color: OrvaneTheme.attention
                    enabled: section.hero.badge !== "READING" && !market.busy
                    onClicked: market.sync()
                }

                WalletHeading {
                    objectName: "browseHeading"
                    visible: market.tab === 0
                    width: parent.width
                    text: market.forSaleCount > 0 ? "FOR SALE" : "NOTHING FOR SALE"
                    color: OrvaneTheme.attention
                }
            }
        }
    }

    Component {
        id: tail
        Column {
            width: scroller.width
            Loader {
                objectName: "marketTab"
                width: parent.width
                active: section.online && market.ready
                sourceComponent: [browseTab, ordersTab, sellingTab][market.tab]
            }
            // Room below the last section.
            Item { width: 1; height: 120 }
        }
    }

    Component {
        id: browseTab
        MarketBrowse { model: market }
    }
    Component {
        id: ordersTab
        MarketOrders { model: market }
    }
    Component {
        id: sellingTab
        MarketSelling { model: market }
    }

    MarketBuySheet {
        objectName: "marketBuySheet"
        anchors.fill: parent
        bottomCover: section.bottomCover
        model: market
    }

    MarketDialog {
        objectName: "marketDialog"
        anchors.fill: parent
        bottomCover: section.bottomCover
        model: market
    }
}
