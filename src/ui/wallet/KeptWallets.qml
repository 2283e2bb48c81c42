import QtQuick
import QuenMark

// The earlier wallets kept on this device, under the no-wallet and the locked view: the line that
// names them and a button for each, which asks for that wallet's password and makes it this
// device's wallet. Nothing shows while none is kept.
Column {
    id: kept
    objectName: "keptWallets"
    property WalletPanelState model

    visible: model && model.keptLine !== ""

    WalletHeading { width: kept.width; text: "EARLIER WALLETS"; color: OrvaneTheme.lavender }
    WalletText {
        objectName: "keptLine"
        width: kept.width
        small: true
        text: kept.model ? kept.model.keptLine : ""
    }
    Repeater {
        model: kept.model ? kept.model.keptWallets : []
        WalletButton {
            objectName: "keptWallet" + index
            width: kept.width
            caption: modelData
            enabled: !kept.model.busy
            color: OrvaneTheme.lavender
            icon: "lockOpen"
            onClicked: kept.model.openKept(index)
        }
    }
}
