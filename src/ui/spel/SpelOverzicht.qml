import QtQuick
import QuenMark

// OVERVIEW: what the player holds, the validator, and the steps that change the player's standing.
Column {
    id: tab
    property SpelKaartState kaart
    readonly property var v: kaart ? kaart.overzicht : ({})
    readonly property color groen: OrvaneTheme.healthy

    WalletCard {
        objectName: "spelOverzichtKaart"
        x: 16
        width: tab.width - 32
        border: Qt.rgba(tab.groen.r, tab.groen.g, tab.groen.b, 0.45)
        Column {
            width: parent.width
            Text {
                objectName: "spelOverzichtLeeg"
                visible: tab.v.kaartTekst !== undefined
                width: parent.width
                text: tab.v.kaartTekst || ""
                textFormat: Text.PlainText
                color: OrvaneTheme.wallet.small
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
            Repeater {
                model: tab.v.rijen || []
                WalletRow {
                    objectName: "spelOverzichtRij" + index
                    x: -16
                    width: parent.width + 32
                    label: modelData.label
                    value: modelData.waarde
                }
            }
            Rectangle {
                visible: (tab.v.grondstofRijen || []).length > 0
                width: parent.width
                height: 1
                color: OrvaneTheme.wallet.hairline
            }
            Repeater {
                model: tab.v.grondstofRijen || []
                WalletRow {
                    objectName: "spelOverzichtGrondstof" + index
                    x: -16
                    width: parent.width + 32
                    label: modelData.label
                    value: modelData.waarde
                }
            }
        }
    }
    SpelKeuze {
        objectName: "spelValidator"
        x: 16
        width: tab.width - 32
        items: tab.v.validators || []
        index: tab.v.validatorIndex !== undefined ? tab.v.validatorIndex : 0
        enabled: tab.v.validatorAan === true
        onGekozen: (i) => tab.kaart.kiesValidator(i)
    }
    WalletText {
        objectName: "spelOverzichtWaarschuwing"
        visible: tab.v.waarschuwing !== undefined
        width: tab.width
        small: true
        color: OrvaneTheme.attention
        text: tab.v.waarschuwing || ""
    }
    WalletButton {
        objectName: "spelStarter"
        visible: tab.v.starter === true
        width: tab.width
        caption: "ASK FOR STARTER STAKE"
        color: tab.groen
        icon: "gift"
        enabled: tab.v.aan === true
        onClicked: tab.kaart.startpakket()
    }
    WalletButton {
        objectName: "spelStart"
        visible: tab.v.start === true
        width: tab.width
        caption: "START: CHOOSE COUNTRY AND CITY"
        color: tab.groen
        icon: "flag"
        enabled: tab.v.aan === true
        onClicked: tab.kaart.aanmelden()
    }
    WalletButton {
        objectName: "spelGewicht"
        visible: tab.v.gewicht === true
        width: tab.width
        caption: "UPDATE WEIGHT"
        color: tab.groen
        icon: "sync"
        enabled: tab.v.aan === true
        onClicked: tab.kaart.gewicht()
    }
    WalletButton {
        objectName: "spelClaim"
        visible: tab.v.claim === true
        width: tab.width
        caption: "CLAIM RESOURCES"
        color: OrvaneTheme.attention
        icon: "download"
        enabled: tab.v.claimAan === true
        onClicked: tab.kaart.claim()
    }
    WalletButton {
        objectName: "spelDelegeer"
        width: tab.width
        caption: "DELEGATE QUEN"
        color: OrvaneTheme.accent
        icon: "lock"
        enabled: tab.v.delegeerAan === true
        onClicked: tab.kaart.delegeer()
    }
}
