import QtQuick
import QuenMark

// A stored vault that is closed: the password, UNLOCK, and the way out for a forgotten password.
Column {
    id: view
    objectName: "lockedView"
    property WalletPanelState model

    Item { width: 1; height: 12 }
    ChainHero {
        objectName: "lockedHero"
        x: 16
        width: view.width - 32
        color: OrvaneTheme.accent
        title: "WALLET"
        subtitle: "locked"
        icon: "shield"
        trailing: ChainBadge { objectName: "lockedBadge"; text: "LOCKED"; color: OrvaneTheme.accent }
    }
    Item { width: 1; height: 8 }
    WalletNote {
        objectName: "lockedSettingsProblem"
        visible: view.model.settingsProblem !== ""
        width: view.width
        color: OrvaneTheme.attention
        tinted: true
        text: view.model.settingsProblem
    }
    UnreadLines {
        width: view.width
        lines: view.model.unreadLines
        busy: view.model.busy
        onDismissAsked: (id) => view.model.dismissUnreadLine(id)
    }
    WalletField {
        objectName: "unlockPassword"
        width: view.width
        obscure: true
        hint: "password"
        text: view.model.password
        onEdited: (t) => view.model.password = t
        onSubmitted: view.model.unlock()
    }
    WalletButton {
        objectName: "unlockButton"
        width: view.width
        caption: view.model.busy ? "OPENING…" : "UNLOCK"
        enabled: !view.model.busy
        color: OrvaneTheme.healthy
        icon: "lockOpen"
        onClicked: view.model.unlock()
    }
    WalletNote {
        objectName: "lockedStatus"
        visible: view.model.status !== ""
        width: view.width
        text: view.model.status
    }
    WalletText {
        width: view.width
        small: true
        text: "Forgotten the password? Then this vault stays closed — it can only be replaced by putting the wallet back from its recovery phrase."
    }
    WalletButton {
        objectName: "restoreFromPhraseButton"
        width: view.width
        caption: "RESTORE FROM PHRASE"
        color: OrvaneTheme.attention
        icon: "restart"
        onClicked: view.model.restoreFromPhrase()
    }
    KeptWallets {
        width: view.width
        model: view.model
    }
    Item { width: 1; height: 16 }
}
