import QtQuick
import QuenMark

// The WALLET section: the wallet panel, scrolling with 120 px free below its end for the bottom bar.
WalletPanel {
    objectName: "walletPanelScreen"
    topInset: 12
    bottomInset: 120
    // The bar's middle button rises 12 px over the section, its glow about as much again.
    bottomCover: 28
}
