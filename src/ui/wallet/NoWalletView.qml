import QtQuick
import QuenMark

// No vault on this device: what a wallet is, then the create form or the restore form.
Column {
    id: view
    objectName: "noWalletView"
    property WalletPanelState model

    spacing: 0

    Item { width: 1; height: 12 }
    ChainHero {
        objectName: "noWalletHero"
        x: 16
        width: view.width - 32
        color: OrvaneTheme.accent
        title: "WALLET"
        subtitle: view.model.vaultUnreadable ? "the wallet on this device could not be read"
                  : view.model.settingsProblem !== "" ? "the settings on this device could not be read"
                  : "no wallet on this device yet"
        icon: "wallet"
        trailing: ChainBadge {
            objectName: "noWalletBadge"
            text: view.model.vaultUnreadable || view.model.settingsProblem !== "" ? "UNREADABLE" : "EMPTY"
            color: OrvaneTheme.attention
        }
    }
    WalletNote {
        objectName: "noWalletSettingsProblem"
        visible: view.model.settingsProblem !== ""
        width: view.width
        color: OrvaneTheme.attention
        tinted: true
        text: view.model.settingsProblem
    }
    WalletNote {
        objectName: "noWalletUnreadable"
        visible: view.model.vaultUnreadable
        width: view.width
        color: OrvaneTheme.attention
        tinted: true
        text: "A wallet is stored on this device, but its file is damaged and could not be read. It is kept as it is: a new or restored wallet here keeps a copy of it first."
    }
    UnreadLines {
        width: view.width
        lines: view.model.unreadLines
        busy: view.model.busy
        onDismissAsked: (id) => view.model.dismissUnreadLine(id)
    }
    WalletText {
        objectName: "noWalletIntro"
        width: view.width
        text: "A wallet here is a recovery phrase: twelve words that every one of your accounts is derived from. Write them down on paper. There is no account, no e-mail and no server that can give them back — that is the same reason nobody else can take them."
    }

    Column {
        objectName: "createForm"
        visible: !view.model.restoring
        width: view.width
        WalletHeading { width: parent.width; text: "A NEW WALLET"; color: OrvaneTheme.healthy }
        WalletField {
            objectName: "createPassword"
            width: parent.width
            obscure: true
            hint: "password, at least 8 characters"
            text: view.model.password
            onEdited: (t) => view.model.password = t
        }
        WalletField {
            objectName: "createPasswordAgain"
            width: parent.width
            obscure: true
            hint: "the same password again"
            text: view.model.passwordAgain
            onEdited: (t) => view.model.passwordAgain = t
            onSubmitted: view.model.create()
        }
        WalletButton {
            objectName: "createButton"
            width: parent.width
            caption: view.model.busy ? "WORKING…" : "CREATE WALLET"
            enabled: !view.model.busy
            color: OrvaneTheme.healthy
            icon: "plus"
            onClicked: view.model.create()
        }
        WalletButton {
            objectName: "haveAPhraseButton"
            width: parent.width
            caption: "I ALREADY HAVE A PHRASE"
            color: OrvaneTheme.violet
            icon: "restart"
            onClicked: view.model.setRestoring(true)
        }
    }

    Column {
        objectName: "restoreForm"
        visible: view.model.restoring
        width: view.width
        WalletHeading { width: parent.width; text: "PUT A WALLET BACK"; color: OrvaneTheme.violet }
        WalletField {
            objectName: "restorePhrase"
            width: parent.width
            lines: 3
            hint: "your twelve or twenty-four words"
            text: view.model.phrase
            onEdited: (t) => view.model.phrase = t
        }
        WalletField {
            objectName: "restorePassword"
            width: parent.width
            obscure: true
            hint: "a password for this device"
            text: view.model.password
            onEdited: (t) => view.model.password = t
            onSubmitted: view.model.restoreWallet()
        }
        WalletButton {
            objectName: "restoreButton"
            width: parent.width
            caption: view.model.busy ? "WORKING…" : "RESTORE"
            enabled: !view.model.busy
            color: OrvaneTheme.healthy
            icon: "restart"
            onClicked: view.model.restoreWallet()
        }
        WalletButton {
            objectName: "cancelRestoreButton"
            width: parent.width
            caption: "CANCEL"
            color: OrvaneTheme.lavender
            onClicked: view.model.setRestoring(false)
        }
    }

    WalletNote {
        objectName: "noWalletStatus"
        visible: view.model.status !== ""
        width: view.width
        text: view.model.status
    }
    KeptWallets {
        width: view.width
        model: view.model
    }
    LegacyKeyWarning {
        objectName: "noWalletLegacy"
        width: view.width
        legacyKey: view.model.legacyKey
        onDismissAsked: view.model.dismissLegacyKey()
    }
    Item { width: 1; height: 16 }
}
