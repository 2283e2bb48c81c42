import QtQuick
import QuenMark

// The accounts sheet: the visible accounts, ADD ACCOUNT, IMPORT A PRIVATE KEY and, when some are
// archived, the toggle of the archived list. Every decision is AccountsSheetState's; the actions
// are the panel's.
Column {
    id: view
    objectName: "accountsSheet"
    property AccountsSheetState model

    WalletHeading { width: view.width; text: "ACCOUNTS"; color: OrvaneTheme.accent }
    WalletText {
        width: view.width
        small: true
        text: "All from the same recovery phrase. Adding one costs nothing extra to back up."
    }

    Repeater {
        model: view.model ? view.model.accounts : []
        WalletAccountRow {
            width: view.width
            account: modelData
            current: modelData.current
            onTapped: view.model.choose(modelData.index)
            onRenameAsked: view.model.rename(modelData.index)
            onArchiveAsked: view.model.archive(modelData.index)
            onForgetAsked: view.model.forget(modelData.index)
        }
    }

    WalletButton {
        objectName: "addAccountButton"
        x: 16
        width: view.width - 32
        compact: true
        caption: "ADD ACCOUNT"
        icon: "personAdd"
        color: OrvaneTheme.accent
        onClicked: view.model.add()
    }
    WalletButton {
        objectName: "importKeyButton"
        x: 16
        width: view.width - 32
        compact: true
        caption: "IMPORT A PRIVATE KEY"
        icon: "key"
        color: OrvaneTheme.attention
        onClicked: view.model.importKey()
    }
    WalletText {
        width: view.width
        small: true
        text: "Brings one wallet from elsewhere in beside these, instead of replacing them. That key is not in your recovery phrase, so those words will not bring it back — keep it yourself."
    }

    Item {
        objectName: "archivedToggle"
        visible: view.model && view.model.hasArchived
        width: view.width
        height: visible ? 40 : 0
        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            WalletIcon {
                width: 16; height: 16
                anchors.verticalCenter: parent.verticalCenter
                name: view.model && view.model.showArchived ? "arrowUp" : "arrowDown"
                color: OrvaneTheme.wallet.text
            }
            Text {
                objectName: "archivedToggleText"
                anchors.verticalCenter: parent.verticalCenter
                text: view.model ? view.model.archivedToggle : ""
                color: OrvaneTheme.wallet.text
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: 10
                font.letterSpacing: 1.2
            }
        }
        MouseArea { anchors.fill: parent; onClicked: view.model.toggleArchived() }
    }

    Column {
        objectName: "archivedList"
        width: view.width
        visible: view.model && view.model.hasArchived && view.model.showArchived
        WalletText {
            width: view.width
            small: true
            text: "Out of sight, not gone. An account is a place in your recovery phrase — number three stays number three, and its key stays derivable."
        }
        Repeater {
            model: view.model && view.model.showArchived ? view.model.archived : []
            WalletAccountRow {
                width: view.width
                account: modelData
                archived: true
                onTapped: view.model.tapArchived(modelData.index)
                onRenameAsked: view.model.rename(modelData.index)
                onArchiveAsked: view.model.archive(modelData.index)
                onForgetAsked: view.model.forget(modelData.index)
            }
        }
    }
}
