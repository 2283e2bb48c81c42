import QtQuick
import QuenMark

// The POOL tab (PRIVATE in the row): where the coin is, the pool actions, the user's notes. Every
// text and every enabled state comes from PoolTabModel.
Column {
    id: tab
    objectName: "poolTab"
    property PoolTabModel model
    property bool viaOnion: false
    // The note that says how the last action went, for a host that brings it into view.
    readonly property Item statusNote: poolStatus

    readonly property color violet: OrvaneTheme.violet

    ModeBanner {
        objectName: "poolBanner"
        width: tab.width
        shown: tab.viaOnion
        line: "The pot hides how much and to whom, but not where a transaction comes from. Without Tor the node sees the connection it arrived on — the very link the pot exists to break. Pot payments therefore ask before going out in the open."
    }
    WalletHeading {
        objectName: "whereHeading"
        width: tab.width
        text: "WHERE YOUR QUEN IS"
        color: tab.violet
    }
    Row {
        x: 16
        width: tab.width - 32
        spacing: 10
        Repeater {
            model: [
                {name: "openBox", caption: "IN THE OPEN", amount: tab.model.openAmount, accent: OrvaneTheme.accent, icon: "eye",
                 pending: "", text: "Anyone inside the chain sees this balance and every payment you make from it."},
                {name: "hiddenBox", caption: "OUT OF SIGHT", amount: tab.model.hiddenAmount, accent: tab.violet, icon: "eyeOff",
                 pending: tab.model.hiddenPending,
                 text: "They see that the pool holds QUEN, not how much of it is yours or where it goes."}
            ]
            WalletCard {
                id: box
                objectName: modelData.name
                readonly property color accent: modelData.accent
                width: (tab.width - 32 - 10) / 2
                height: Math.max(implicitHeight, 150)
                border: Qt.rgba(accent.r, accent.g, accent.b, 0.30)
                Column {
                    width: parent.width
                    spacing: 6
                    Row {
                        spacing: 6
                        WalletIcon {
                            width: 12
                            height: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: modelData.icon
                            color: box.accent
                        }
                        Text {
                            text: modelData.caption
                            textFormat: Text.PlainText
                            color: box.accent
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 9
                            font.letterSpacing: 1.2
                        }
                    }
                    Text {
                        objectName: modelData.name + "Amount"
                        width: parent.width
                        text: modelData.amount + " QUEN"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: "white"
                        font.family: OrvaneTheme.fontMono
                        font.weight: Font.Bold
                        font.pixelSize: 17
                    }
                    Text {
                        objectName: modelData.name + "Pending"
                        visible: modelData.pending !== ""
                        width: parent.width
                        text: modelData.pending
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: box.accent
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 9
                    }
                    Text {
                        width: parent.width
                        text: modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeight: 1.5
                        color: OrvaneTheme.wallet.small
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 9
                    }
                }
            }
        }
    }
    WalletNote {
        objectName: "chainResetNote"
        visible: tab.model.chainReset
        width: tab.width
        color: OrvaneTheme.attention
        tinted: true
        text: "This chain started over. The notes that were here belonged to the one before it, and they have been cleared -- they pointed at a pool that no longer exists. Nothing was lost that was still there; what is gone was already gone."
    }
    WalletNote {
        objectName: "libraryNote"
        visible: tab.model.libraryNote !== ""
        width: tab.width
        color: OrvaneTheme.attention
        tinted: true
        text: tab.model.libraryNote
    }

    // The actions: only with the library.
    Column {
        width: tab.width
        visible: tab.model.libraryLoaded
        Column {
            width: tab.width
            visible: tab.model.publicNote !== ""
            WalletNote {
                objectName: "publicNote"
                width: tab.width
                color: OrvaneTheme.error
                tinted: true
                text: tab.model.publicNote
            }
            Item {
                x: 16
                width: tab.width - 32
                height: makePrivate.height
                WalletButton {
                    id: makePrivate
                    objectName: "makePrivateButton"
                    width: parent.width
                    compact: true
                    caption: "MAKE THEM PRIVATE"
                    color: OrvaneTheme.error
                    icon: "shield"
                    enabled: tab.model.makePrivateEnabled
                    onClicked: tab.model.makePrivate()
                }
            }
        }
        WalletHeading {
            objectName: "moveHeading"
            width: tab.width
            text: "MOVE IT"
            color: tab.violet
        }
        Column {
            x: 16
            width: tab.width - 32
            WalletButton {
                objectName: "putInButton"
                width: parent.width
                compact: true
                caption: "PUT QUEN IN"
                color: tab.violet
                icon: "arrowDown"
                enabled: tab.model.putInEnabled
                onClicked: tab.model.putIn()
            }
        }
        WalletNote {
            objectName: "depositStopNote"
            visible: tab.model.depositStop !== ""
            width: tab.width
            color: OrvaneTheme.attention
            tinted: true
            text: tab.model.depositStop
        }
        WalletNote {
            objectName: "counterNote"
            visible: tab.model.counterNote !== ""
            width: tab.width
            color: OrvaneTheme.attention
            tinted: true
            text: tab.model.counterNote
        }
        Column {
            x: 16
            width: tab.width - 32
            WalletButton {
                objectName: "payButton"
                width: parent.width
                compact: true
                caption: "PAY FROM THE POOL"
                color: OrvaneTheme.healthy
                icon: "send"
                enabled: tab.model.spendEnabled
                onClicked: tab.model.pay()
            }
            WalletButton {
                objectName: "takeOutButton"
                width: parent.width
                compact: true
                caption: "TAKE QUEN OUT"
                color: OrvaneTheme.accent
                icon: "arrowUp"
                enabled: tab.model.spendEnabled
                onClicked: tab.model.takeOut()
            }
        }
        WalletWhy {
            objectName: "visibleWhy"
            width: tab.width
            title: "what is visible about this"
            text: "Putting QUEN in and taking it out are visible — real coin changes hands, and everyone must be able to check the pool never pays out more than went in. What happens in between is not.\n\nTaking out lands on a fresh one-time address of yours unless you say otherwise, so the way in and the way out do not point at the same account."
        }
    }

    WalletHeading {
        objectName: "notesHeading"
        width: tab.width
        text: "YOUR NOTES"
        color: tab.violet
    }
    WalletNote {
        objectName: "notesError"
        visible: tab.model.notesError !== ""
        width: tab.width
        color: OrvaneTheme.attention
        tinted: true
        text: tab.model.notesError
    }
    Repeater {
        model: tab.model.notes
        WalletCard {
            objectName: "note" + index
            x: 16
            width: tab.width - 32
            border: Qt.rgba(tab.violet.r, tab.violet.g, tab.violet.b, 0.22)
            Item {
                width: parent.width
                height: lines.implicitHeight
                Column {
                    id: lines
                    spacing: 3
                    Text {
                        objectName: "noteAmount" + index
                        text: modelData.amount
                        textFormat: Text.PlainText
                        color: "white"
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 11
                    }
                    Text {
                        objectName: "noteBlock" + index
                        text: modelData.block
                        textFormat: Text.PlainText
                        color: OrvaneTheme.wallet.faint
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 7
                    }
                }
                WalletIcon {
                    objectName: "noteLock" + index
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 11
                    height: 11
                    name: modelData.open ? "lockOpen" : "lock"
                    color: modelData.open ? OrvaneTheme.error : Qt.rgba(tab.violet.r, tab.violet.g, tab.violet.b, 0.6)
                }
            }
        }
    }
    WalletEmpty {
        objectName: "notesEmpty"
        visible: tab.model.emptyTitle !== ""
        width: tab.width
        icon: tab.model.emptyIcon
        title: tab.model.emptyTitle
        text: tab.model.emptyText
    }
    Column {
        x: 16
        width: tab.width - 32
        WalletButton {
            objectName: "findNotesButton"
            width: parent.width
            compact: true
            caption: tab.model.findCaption
            color: OrvaneTheme.pink
            icon: "radar"
            enabled: !tab.model.scanning
            onClicked: tab.model.find()
        }
    }
    WalletWhy {
        objectName: "findWhy"
        width: tab.width
        title: "why finding them takes a moment"
        text: "A note carries no name, so the only way to find yours is to try every sealed secret on the chain against your key. That is the price of not being labelled."
    }
    WalletNote {
        id: poolStatus
        objectName: "poolStatus"
        visible: tab.model.status !== ""
        width: tab.width
        color: tab.model.statusWarns ? OrvaneTheme.attention : OrvaneTheme.healthy
        tinted: true
        text: tab.model.status
    }
    Item { width: 1; height: 16 }
}
