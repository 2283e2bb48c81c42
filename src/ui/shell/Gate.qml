import QtQuick
import QuenMark

// The wallet gate: while the wallet is locked it takes the section's place, a scrolling list
// 12 px below the status bar with 30 px free at its end, holding the wallet panel. Unlocking,
// creating or restoring there makes the wallet notify, and the shell shows the section again.
Flickable {
    id: gate
    objectName: "walletGate"

    contentWidth: width
    contentHeight: column.height + 12 + 30
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        x: 16
        y: 12
        width: gate.width - 32

        // The wallet panel, given the wallet and the token, stealth, activity, address and pool
        // books, goes here once it is wired in.
        WalletPanelStandIn {
            width: parent.width
        }
    }
}
