import QtQuick
import QuenMark

// The market-lane card (for developers): which chain the market reads, and the Market address on
// evmd. MarktBaanModel decides; this file binds.
Column {
    id: card
    objectName: "marktBaanKaart"

    readonly property alias model: lane

    MarktBaanModel { id: lane }

    WalletHeading {
        objectName: "laneHeading"
        width: card.width
        text: "MARKET CHAIN (DEV)"
        color: OrvaneTheme.accent
    }
    WalletText {
        objectName: "laneIntro"
        width: card.width
        small: true
        text: lane.intro
    }
    WalletField {
        objectName: "laneAddress"
        width: card.width
        hint: "Market address on evmd (0x\u2026)"
        text: lane.address
        onEdited: (t) => lane.address = t
    }
    Row {
        x: 16
        width: card.width - 32
        spacing: 10
        WalletButton {
            objectName: "laneOnRuza"
            width: (parent.width - parent.spacing) / 2
            compact: true
            caption: "ON RUZA"
            color: OrvaneTheme.accent
            icon: "swap"
            onClicked: lane.onRuza()
        }
        WalletButton {
            objectName: "laneOnQmNode"
            width: (parent.width - parent.spacing) / 2
            compact: true
            caption: "ON QM-NODE"
            color: OrvaneTheme.attention
            icon: "undo"
            onClicked: lane.onQmNode()
        }
    }
    WalletText {
        objectName: "laneStatus"
        visible: lane.status !== ""
        width: card.width
        small: true
        text: lane.status
    }
}
