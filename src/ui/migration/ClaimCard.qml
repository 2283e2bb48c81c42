import QtQuick
import QuenMark

// The balance claim card: what it shows and every step are ClaimCardModel's; this file binds.
Column {
    id: card
    objectName: "claimCard"

    // The root notifier whose wallet and service the card uses.
    property QtObject root: null
    readonly property alias model: claim

    ClaimCardModel {
        id: claim
        root: card.root
    }

    WalletHeading {
        objectName: "claimHeading"
        width: card.width
        text: "MOVE YOUR BALANCE TO RUZA"
        color: OrvaneTheme.accent
    }
    WalletText {
        objectName: "claimIntro"
        width: card.width
        small: true
        text: "On evmd your key has a different, ordinary Ethereum address. Your old balance is in the published snapshot under your old address; the claim contract pays it to the new one. Anyone may send the claim \u2014 the money always goes to your key."
    }
    WalletField {
        objectName: "claimContract"
        width: card.width
        hint: "claim contract address (0x\u2026)"
        text: claim.contract
        onEdited: (t) => claim.contract = t
    }
    WalletField {
        objectName: "claimSnapshot"
        width: card.width
        hint: "paste snapshot.json"
        lines: 4
        text: claim.snapshot
        onEdited: (t) => claim.snapshot = t
    }
    WalletButton {
        objectName: "claimCheck"
        width: card.width
        caption: "CHECK"
        color: OrvaneTheme.accent
        icon: "checklist"
        enabled: !claim.busy
        onClicked: claim.check()
    }

    WalletRow {
        objectName: "claimOld"
        visible: claim.hasStand
        width: card.width
        label: "OLD (qm-node)"
        value: claim.oldAddress
    }
    WalletRow {
        objectName: "claimNew"
        visible: claim.hasStand
        width: card.width
        label: "NEW (evmd)"
        value: claim.newAddress
        color: OrvaneTheme.accent
    }
    WalletRow {
        objectName: "claimAmount"
        visible: claim.hasStand && claim.amountText !== ""
        width: card.width
        label: "AMOUNT"
        value: claim.amountText
        color: OrvaneTheme.attention
    }
    WalletButton {
        objectName: "claimSend"
        visible: claim.canClaim
        width: card.width
        caption: "CLAIM"
        color: OrvaneTheme.attention
        icon: "download"
        enabled: !claim.busy
        onClicked: claim.claim()
    }
    WalletNote {
        objectName: "claimGasNote"
        visible: claim.needsGas
        width: card.width
        text: claim.gasNote
    }
    WalletButton {
        objectName: "claimCopyCode"
        visible: claim.needsGas
        width: card.width
        caption: "COPY CLAIM CODE"
        color: OrvaneTheme.accent
        icon: "copy"
        onClicked: claim.copyCode()
    }
    WalletText {
        objectName: "claimStatus"
        visible: claim.status !== ""
        width: card.width
        small: true
        text: claim.status
    }
}
