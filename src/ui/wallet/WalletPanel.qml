import QtQuick
import QtQuick.Window
import QuenMark

// The WALLET view: what it shows (write it down, no wallet, locked, the open frame) and every
// decision is WalletPanelState's; this file binds and lays out. The one prompt and the install-link
// dialog sit above whatever view shows.
Item {
    id: panel
    objectName: "walletPanel"

    // The root notifier (OrvaneProvider); the panel takes its stores through it.
    property QtObject root: null
    readonly property alias model: panelState
    // Free room around the scrolling views: a host puts the panel below its bars and keeps room at
    // the end for its own buttons.
    property real topInset: 0
    property real bottomInset: 0
    property real sideInset: 0
    // A gate around the panel must stay (WalletPanelState.holdsGate).
    readonly property bool holdsGate: panelState.holdsGate
    // Whether the open wallet is built here once the wallet opens. A gate builds it only while it
    // holds: a wallet that opens without a hold takes the gate away, and a frame built in the gate
    // as it goes would load the open wallet's screens and all they import for nothing.
    property bool buildsOpenFrame: true
    // A restore succeeded; `text` says so.
    signal restored(string text)

    WalletPanelState {
        id: panelState
        root: panel.root
        // The balance follows the chain only while the panel can be seen.
        shown: panel.visible && panel.Window.window !== null
               && panel.Window.visibility !== Window.Minimized && panel.Window.visibility !== Window.Hidden
        onRestored: (text) => panel.restored(text)
    }

    // MOVE YOUR BALANCE: the claim page on the shell's stack of full pages while the model asks
    // for it (built from its file then); it goes with the panel.
    property Item claimPage: null
    readonly property bool claimWanted: panelState.claimOpen
    onClaimWantedChanged: {
        if (claimWanted && !claimPage) {
            claimPage = Pages.push(Qt.resolvedUrl("ClaimPage.qml"), { model: panelState })
        } else if (!claimWanted && claimPage) {
            const leaving = claimPage
            claimPage = null
            Pages.pop(leaving)
        }
    }
    Component.onDestruction: if (claimPage) Pages.pop(claimPage)

    // Room at the bottom of the view that the host draws over (the phone shell's raised middle
    // button): what is brought into view stands above it.
    property real bottomCover: 0

    // Scrolls the open frame until its status note is in view: the outcome of what the user did
    // (a refusal of SIGN AND SEND, of a pool prompt), or a word the user must see, as the gate's
    // "wallet restored", which sit at the end of a frame taller than the window. The frame still
    // grows as its bodies load: the note is followed until the page is scrolled or the note goes.
    function revealStatus() {
        revealing = true
        reveal()
    }
    property bool revealing: false
    function reveal() {
        const note = views.item ? (views.item.statusNote || null) : null
        if (!note || !note.visible) {
            revealing = false
            return
        }
        const top = note.mapToItem(scroller.contentItem, 0, 0).y
        const seen = scroller.height - panel.bottomCover
        let y = scroller.contentY
        if (top + note.height + 12 > y + seen)
            y = top + note.height + 12 - seen
        if (top - 12 < y)
            y = top - 12
        place(y)
    }
    Connections {
        target: panelState
        function onStatusSaid() { panel.revealStatus() }
    }
    Connections {
        target: panel.revealing && views.item ? (views.item.statusNote || null) : null
        function onYChanged() { panel.reveal() }
        function onHeightChanged() { panel.reveal() }
    }

    // What the user looks at stays where it is when the page changes its length above it (a
    // notice or a line of the route that comes or goes with a poll, a list read again): the item
    // in the middle of the view is noted at every scroll, and the page follows it when its length
    // changes, so that the lower half of the view, where a scrolled page's next press is, does not
    // move. A page at its top stays at its top.
    property Item anchorItem: null
    property real anchorY: 0
    function noteAnchor() {
        anchorItem = null
        let item = views.item
        if (!item || scroller.contentY <= -scroller.topMargin)
            return
        let spot = item.mapFromItem(scroller.contentItem, scroller.width / 2, scroller.contentY + scroller.height / 2)
        for (;;) {
            const child = item.childAt(spot.x, spot.y)
            if (!child)
                break
            spot = item.mapToItem(child, spot.x, spot.y)
            item = child
        }
        if (item === views.item)
            return
        anchorItem = item
        anchorY = item.mapToItem(scroller.contentItem, 0, 0).y - scroller.contentY
    }
    function keepAnchor() {
        if (anchorItem && anchorItem.visible)
            place(anchorItem.mapToItem(scroller.contentItem, 0, 0).y - anchorY)
        else
            noteAnchor()
    }

    // Scrolls the page to y, within its ends. A scroll of anyone else (the user, a host) ends the
    // following of the note; the Flickable's own pull back inside a page that got shorter does not.
    property bool placing: false
    property real knownHeight: 0
    function place(y) {
        const least = -scroller.topMargin
        const most = Math.max(least, scroller.contentHeight + scroller.bottomMargin - scroller.height)
        y = Math.max(least, Math.min(y, most))
        if (scroller.contentY === y)
            return
        placing = true
        scroller.contentY = y
        placing = false
    }

    Flickable {
        id: scroller
        objectName: "walletScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: views.item ? views.item.implicitHeight : 0
        topMargin: panel.topInset
        bottomMargin: panel.bottomInset
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // The open wallet's page at rest is drawn once into a picture that each frame of the
        // window only places: the HUD's stepped animations redraw the whole window, and the page's
        // cards and texts cost a software-rasterised frame more than placing it once drawn. While
        // it scrolls the picture would be drawn anew on every frame as well, so then it is not made.
        layer.enabled: panelState.view === "open" && !moving

        onContentHeightChanged: {
            panel.knownHeight = contentHeight
            if (moving)
                return
            if (panel.revealing)
                panel.reveal()
            else
                panel.keepAnchor()
        }
        onHeightChanged: if (panel.revealing) panel.reveal()
        onMovementStarted: panel.revealing = false
        onContentYChanged: {
            if (contentHeight !== panel.knownHeight)
                return
            if (!panel.placing)
                panel.revealing = false
            panel.noteAnchor()
        }

        // A press on nothing in particular ends typing: the keys never go on into a field out of
        // the user's eye.
        MouseArea {
            objectName: "walletBackground"
            width: scroller.width
            height: Math.max(scroller.contentHeight, scroller.height)
            onPressed: panel.forceActiveFocus()
        }

        // Each view is built from its file when it shows, so that the gate (a new or locked
        // wallet) loads none of the open wallet's screens, nor what they import, nor the views of
        // the other states.
        Loader {
            id: views
            x: panel.sideInset
            width: scroller.width - 2 * panel.sideInset
            readonly property string view: panelState.view
            property string shown: ""
            onViewChanged: show()
            Component.onCompleted: show()
            readonly property bool framed: panel.buildsOpenFrame
            onFramedChanged: show()
            function show() {
                if (shown === view || (view === "open" && !framed))
                    return
                shown = view
                switch (view) {
                case "writeItDown": setSource(Qt.resolvedUrl("WriteItDownView.qml"), { model: panelState }); break
                case "noWallet": setSource(Qt.resolvedUrl("NoWalletView.qml"), { model: panelState }); break
                case "locked": setSource(Qt.resolvedUrl("LockedView.qml"), { model: panelState }); break
                default: setSource(Qt.resolvedUrl("OpenFrame.qml"), { model: panelState })
                }
            }
        }
    }
    Connections {
        target: views.item
        ignoreUnknownSignals: true
        function onChainsAsked() { chainSheet.open = true }
        function onAccountsAsked() { accountSheet.open = true }
        function onClaimAsked() { panelState.openClaim() }
    }

    // The sheets over the panel: each is made anew when it opens, from its file (a start loads no
    // sheet's files).
    WalletSheet {
        id: chainSheet
        objectName: "chainsSheetFrame"
        anchors.fill: parent
        content: Component {
            WalletSheetFile {
                file: Qt.resolvedUrl("ChainsSheet.qml")
                model: ChainsSheetState {
                    chainBook: panelState.chainBook
                    viaOnion: panelState.viaOnion
                    onChosen: (id) => panelState.pickChain(id)
                    onAddAsked: panelState.addChain()
                    onCloseAsked: chainSheet.close()
                }
            }
        }
    }
    WalletSheet {
        id: accountSheet
        objectName: "accountsSheetFrame"
        anchors.fill: parent
        // A refusal of what was asked here is said here, not under the sheet.
        snack: open ? panelState.sheetRefusal : ""
        snackWarns: true
        onOpenChanged: panelState.clearSheetRefusal()
        content: Component {
            WalletSheetFile {
                file: Qt.resolvedUrl("AccountsSheet.qml")
                model: AccountsSheetState {
                    wallet: panelState.wallet
                    onChosen: (index) => panelState.selectAccount(index)
                    onAddAsked: panelState.addAccount()
                    onImportAsked: panelState.importKey()
                    onRenameAsked: (index) => panelState.renameAccount(index)
                    onArchiveAsked: (index) => panelState.archiveAccount(index)
                    onForgetAsked: (index) => panelState.removeImported(index)
                    onCloseAsked: accountSheet.close()
                }
            }
        }
    }
    // The coin market: asked for by ASSETS; a coin opens the trade sheet on the buy side.
    Connections {
        target: panelState
        function onMarketAsked() { marketSheet.open = true }
    }
    WalletSheet {
        id: marketSheet
        objectName: "marketSheetFrame"
        anchors.fill: parent
        content: Component {
            WalletSheetFile {
                file: Qt.resolvedUrl("MarketSheet.qml")
                model: MarketSheetState {
                    chainKey: panelState.chainKey
                    chainName: panelState.chainName
                    tokenBook: panelState.tokenBook
                    onSelectionClick: panelState.selectionClick()
                    onCloseAsked: marketSheet.close()
                    onChosen: (address) => panelState.openBuy(address)
                }
            }
        }
    }
    // The token sheet and the trade sheet are the panel's: they show while it holds them.
    WalletSheet {
        id: tokenSheet
        objectName: "tokenSheetFrame"
        anchors.fill: parent
        open: panelState.tokenSheet !== null
        closesItself: false
        onClosed: panelState.closeTokenSheet()
        snack: panelState.tokenSheet ? panelState.tokenSheet.snack : ""
        content: Component { WalletSheetFile { file: Qt.resolvedUrl("TokenSheet.qml"); model: panelState.tokenSheet } }
    }
    WalletSheet {
        id: buySheet
        objectName: "buySheetFrame"
        anchors.fill: parent
        open: panelState.buySheet !== null
        closesItself: false
        onClosed: panelState.closeBuySheet()
        content: Component { WalletSheetFile { file: Qt.resolvedUrl("BuySheet.qml"); model: panelState.buySheet } }
    }
    // The prompt and the dialogs above every sheet, each made when it first opens.
    WalletOverlay {
        objectName: "textPromptHost"
        anchors.fill: parent
        wanted: panelState.promptOpen
        file: Qt.resolvedUrl("TextPrompt.qml")
        properties: ({ model: panelState })
    }
    WalletOverlay {
        objectName: "installLinkDialogHost"
        anchors.fill: parent
        wanted: panelState.linkOpen
        file: Qt.resolvedUrl("InstallLinkDialog.qml")
        properties: ({ model: panelState })
    }
    WalletOverlay {
        objectName: "diagnosisDialogHost"
        anchors.fill: parent
        wanted: panelState.diagnosis !== ""
        file: Qt.resolvedUrl("DiagnosisDialog.qml")
        properties: ({ model: panelState })
    }
}
