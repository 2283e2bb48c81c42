import QtQuick
import QuenMark

// RESOURCES: per resource the wallet, what is produced and not claimed, the stake and its boost;
// claim, stake and unstake.
Column {
    id: tab
    property SpelKaartState kaart
    readonly property var v: kaart ? kaart.grondstoffen : ({})
    readonly property color groen: OrvaneTheme.healthy

    WalletText {
        objectName: "spelGrondstoffenLeest"
        visible: tab.v.tekst !== undefined
        width: tab.width
        small: true
        text: tab.v.tekst || ""
    }
    Column {
        width: tab.width
        visible: tab.v.tekst === undefined
        WalletText {
            width: tab.width
            small: true
            text: "Stake a resource to get a bigger share of what the game makes of it — up to double. The total stays the same: your extra comes from the other producers. Units come back whole with UNSTAKE, any time."
        }
        WalletButton {
            objectName: "spelGrondstoffenClaim"
            visible: tab.v.aangemeld === true
            width: tab.width
            caption: "CLAIM RESOURCES"
            color: OrvaneTheme.attention
            icon: "download"
            enabled: tab.v.claimAan === true
            onClicked: tab.kaart.claim()
        }
        Repeater {
            model: tab.v.kaarten || []
            Column {
                id: grondstof
                readonly property int r: index
                readonly property var info: modelData
                width: tab.width
                WalletHeading {
                    objectName: "spelGrondstofKop" + grondstof.r
                    width: tab.width
                    text: grondstof.info.kop
                    color: tab.groen
                }
                SpelRijen {
                    naam: "spelGrondstof" + grondstof.r + "Rij"
                    width: tab.width - 32
                    rijen: grondstof.info.rijen
                    kleurVan: (i) => i === 3 && grondstof.info.boostGroen ? tab.groen : OrvaneTheme.wallet.text
                }
                Row {
                    visible: tab.v.aangemeld === true
                    x: 16
                    width: tab.width - 32
                    spacing: 10
                    WalletButton {
                        objectName: "spelStake" + grondstof.r
                        width: (parent.width - parent.spacing) / 2
                        compact: true
                        caption: "STAKE"
                        color: tab.groen
                        icon: "plus"
                        enabled: grondstof.info.stakeAan
                        onClicked: tab.kaart.stake(grondstof.r)
                    }
                    WalletButton {
                        objectName: "spelUnstake" + grondstof.r
                        width: (parent.width - parent.spacing) / 2
                        compact: true
                        caption: "UNSTAKE"
                        color: Qt.rgba(1, 1, 1, 0.7)
                        icon: "minus"
                        enabled: grondstof.info.unstakeAan
                        onClicked: tab.kaart.unstake(grondstof.r)
                    }
                }
            }
        }
        WalletText {
            objectName: "spelGrondstoffenEerst"
            visible: tab.v.aangemeld === false
            width: tab.width
            small: true
            color: OrvaneTheme.attention
            text: "Join first: staking needs a company."
        }
    }
}
