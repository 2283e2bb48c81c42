import QtQuick
import QuenMark

// MARKET: the QUEN balance and the sale proceeds, withdraw, sell a lot, and the open lots to buy
// or cancel.
Column {
    id: tab
    property SpelKaartState kaart
    property bool lotsHier: true
    readonly property var v: kaart ? kaart.markt : ({})

    WalletText {
        width: tab.width
        small: true
        text: "Whole lots at a fixed price in QUEN. 10 % tax on every sale: half to the treasury, half burned."
    }
    SpelRijen {
        objectName: "spelMarktSaldo"
        naam: "spelMarktRij"
        width: tab.width - 32
        rijen: [{ label: "QUEN", waarde: tab.v.saldo || "" }, { label: "FROM SALES", waarde: tab.v.opbrengst || "" }]
    }
    WalletButton {
        objectName: "spelOpnemen"
        visible: (tab.v.opnemen || "") !== ""
        width: tab.width
        caption: tab.v.opnemen || ""
        color: OrvaneTheme.healthy
        icon: "download"
        enabled: tab.v.aan === true
        onClicked: tab.kaart.opnemen()
    }
    WalletButton {
        objectName: "spelVerkoop"
        width: tab.width
        caption: "SELL A LOT"
        color: OrvaneTheme.violet
        icon: "cart"
        enabled: tab.v.verkoopAan === true
        onClicked: tab.kaart.verkoop()
    }
    WalletHeading {
        width: tab.width
        text: "OPEN LOTS"
        color: OrvaneTheme.accent
    }
    WalletText {
        objectName: "spelMarktTekst"
        visible: tab.v.lotTekst !== undefined
        width: tab.width
        small: true
        color: tab.v.lotFout === true ? OrvaneTheme.attention : OrvaneTheme.wallet.small
        text: tab.v.lotTekst || ""
    }
    // Embedded, the lots follow here; full screen, the page's list shows them.
    Repeater {
        model: tab.lotsHier && tab.kaart ? tab.kaart.lots : []
        SpelLot {
            width: tab.width
            kaart: tab.kaart
            plek: index
            info: modelData
        }
    }
}
