import QtQuick
import QuenMark

// The WALLET section: the wallet panel in a scrolling list with 120 px free below.
Flickable {
    id: screen
    objectName: "walletPanelScreen"

    contentWidth: width
    contentHeight: column.height + 12 + 120
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        x: 16
        y: 12
        width: screen.width - 32

        // The wallet panel, given the wallet and the token, stealth, activity, address and pool
        // books, goes here once it is wired in.
        WalletPanelStandIn {
            width: parent.width
        }
    }
}
