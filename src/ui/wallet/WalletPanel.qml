import QtQuick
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

    WalletPanelState {
        id: panelState
        root: panel.root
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

        Loader {
            id: views
            x: panel.sideInset
            width: scroller.width - 2 * panel.sideInset
            sourceComponent: {
                switch (panelState.view) {
                case "writeItDown": return writeItDown
                case "noWallet": return noWallet
                case "locked": return locked
                default: return openFrame
                }
            }
        }
    }

    Component {
        id: writeItDown
        WriteItDownView { width: views.width; model: panelState }
    }
    Component {
        id: noWallet
        NoWalletView { width: views.width; model: panelState }
    }
    Component {
        id: locked
        LockedView { width: views.width; model: panelState }
    }
    Component {
        id: openFrame
        OpenFrame {
            width: views.width
            model: panelState
            onChainsAsked: chainSheet.open = true
            onAccountsAsked: accountSheet.open = true
        }
    }

    ChainListSheet {
        id: chainSheet
        anchors.fill: parent
        model: panelState
    }
    AccountListSheet {
        id: accountSheet
        anchors.fill: parent
        model: panelState
    }
    TextPrompt {
        anchors.fill: parent
        model: panelState
    }
    InstallLinkDialog {
        anchors.fill: parent
        model: panelState
    }
    DiagnosisDialog {
        anchors.fill: parent
        model: panelState
    }
}
