import QtQuick
import QuenMark

// COMPANIES: the cities of the player's companies, what the next one costs, and building it.
Column {
    id: tab
    property SpelKaartState kaart
    readonly property var v: kaart ? kaart.bedrijven : ({})
    readonly property color cyaan: OrvaneTheme.accent
    readonly property color paars: OrvaneTheme.violet

    WalletText {
        objectName: "spelBedrijvenTekst"
        visible: tab.v.tekst !== undefined
        width: tab.width
        small: true
        text: tab.v.tekst || ""
    }
    WalletButton {
        objectName: "spelBedrijvenStart"
        visible: tab.v.startKnop === true
        width: tab.width
        caption: "START: CHOOSE COUNTRY AND CITY"
        color: OrvaneTheme.healthy
        icon: "flag"
        enabled: tab.v.aan === true
        onClicked: tab.kaart.aanmelden()
    }
    Column {
        width: tab.width
        visible: tab.v.aangemeld === true
        WalletHeading {
            objectName: "spelBedrijvenKop"
            width: tab.width
            text: tab.v.kop || ""
            color: tab.cyaan
        }
        WalletCard {
            x: 16
            width: tab.width - 32
            border: Qt.rgba(tab.cyaan.r, tab.cyaan.g, tab.cyaan.b, 0.45)
            Column {
                width: parent.width
                Text {
                    objectName: "spelBedrijvenFout"
                    visible: tab.v.stedenFout !== undefined
                    width: parent.width
                    text: tab.v.stedenFout || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: OrvaneTheme.attention
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
                Text {
                    objectName: "spelBedrijvenLeest"
                    visible: tab.v.stedenTekst !== undefined
                    width: parent.width
                    text: tab.v.stedenTekst || ""
                    textFormat: Text.PlainText
                    color: OrvaneTheme.wallet.small
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
                Repeater {
                    model: tab.v.steden || []
                    WalletRow {
                        objectName: "spelBedrijvenStad" + index
                        x: -16
                        width: parent.width + 32
                        label: modelData.label
                        value: modelData.waarde
                    }
                }
                Text {
                    objectName: "spelBedrijvenOnvolledig"
                    visible: tab.v.onvolledig !== undefined
                    width: parent.width
                    text: tab.v.onvolledig || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: OrvaneTheme.wallet.small
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
            }
        }
        WalletText {
            width: tab.width
            small: true
            text: "Every company produces all six resources; two companies produce double."
        }
        WalletHeading {
            width: tab.width
            text: "THE NEXT ONE"
            color: tab.paars
        }
        SpelRijen {
            objectName: "spelVolgende"
            naam: "spelVolgendeRij"
            width: tab.width - 32
            border: Qt.rgba(tab.paars.r, tab.paars.g, tab.paars.b, 0.45)
            rijen: tab.v.volgende || []
        }
        WalletButton {
            objectName: "spelBouw"
            width: tab.width
            caption: "BUILD A COMPANY"
            color: tab.paars
            icon: "factory"
            enabled: tab.v.bouwAan === true
            onClicked: tab.kaart.bouw()
        }
        WalletText {
            objectName: "spelBedrijvenWaarom"
            visible: tab.v.waaromNiet !== undefined && tab.v.waaromNiet !== ""
            width: tab.width
            small: true
            color: OrvaneTheme.attention
            text: tab.v.waaromNiet || ""
        }
    }
}
