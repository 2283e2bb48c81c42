import QtQuick
import QuenMark

// The block of the city the world page chose: its name and country, and building there or
// starting there.
Column {
    id: blok
    property SpelKaartState kaart
    readonly property var v: kaart ? kaart.hier : ({})
    visible: v.zichtbaar === true

    WalletHeading {
        objectName: "spelHierKop"
        visible: blok.v.kop !== undefined
        width: blok.width
        text: blok.v.kop || ""
        color: OrvaneTheme.healthy
    }
    WalletText {
        objectName: "spelHierTekst"
        visible: blok.v.tekst !== undefined
        width: blok.width
        small: blok.v.groen !== true
        color: blok.v.groen === true ? OrvaneTheme.healthy : OrvaneTheme.wallet.small
        text: blok.v.tekst || ""
    }
    WalletButton {
        objectName: "spelHierBouw"
        visible: blok.v.bouwKnop === true
        width: blok.width
        caption: "BUILD HERE"
        color: OrvaneTheme.violet
        icon: "factory"
        enabled: blok.v.bouwAan === true
        onClicked: blok.kaart.bouwHier()
    }
    WalletText {
        objectName: "spelHierWaarom"
        visible: (blok.v.waaromNiet || "") !== ""
        width: blok.width
        small: true
        color: OrvaneTheme.attention
        text: blok.v.waaromNiet || ""
    }
    WalletButton {
        objectName: "spelHierStart"
        visible: blok.v.startKnop === true
        width: blok.width
        caption: "START HERE — FIRST COMPANY"
        color: OrvaneTheme.healthy
        icon: "flag"
        enabled: blok.v.startAan === true
        onClicked: blok.kaart.aanmeldenHier()
    }
    Rectangle {
        visible: blok.v.kop !== undefined
        x: 16
        width: blok.width - 32
        height: 1
        color: OrvaneTheme.wallet.hairline
    }
}
