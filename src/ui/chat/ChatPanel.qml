import QtQuick
import QtQuick.Window
import QuenMark

// The chat screen. While the wallet is locked it shows only the locked view. Otherwise its width
// decides: from 620 pixels the sidebar (210 wide) and the open conversation (or "PICK A
// CONVERSATION") side by side, below that one pane, the sidebar or the open conversation with a
// back arrow. Given a height (the desktop shell: 560 a panel, 420 a tile), the unlocked screen is
// held at exactly that height; the phone shell gives none and the screen fills its section. The
// state, decisions and requests are ChatPanelState's.
Item {
    id: panel
    objectName: "chatPanel"

    // The root notifier; the singleton unless a host or a test gives another.
    property QtObject root: OrvaneProvider
    // The chain feed; the process-wide feed of the root notifier unless given.
    property QtObject feed: null
    // The wallet and the chat store; the app-wide ones unless given.
    property QtObject wallet: null
    property QtObject book: null
    // The height to hold the unlocked screen at; 0: none.
    property real fixedHeight: 0
    // Room left free at the foot for what the host draws over it (the phone shell's raised middle
    // button).
    property real bottomInset: 0
    readonly property alias model: chatState

    readonly property string arrangement: chatState.arrangement
    readonly property real bodyHeight: fixedHeight > 0 ? fixedHeight : height

    implicitWidth: 480
    implicitHeight: chatState.locked ? lockedView.implicitHeight : fixedHeight

    ChatPanelState {
        id: chatState
        root: panel.root
        feed: panel.feed
        wallet: panel.wallet
        book: panel.book
        fixedHeight: panel.fixedHeight
        availableWidth: panel.width
        // The poll runs only while the screen can be seen.
        shown: panel.visible && panel.Window.window !== null
               && panel.Window.visibility !== Window.Minimized && panel.Window.visibility !== Window.Hidden
    }

    // ---- _locked
    Column {
        id: lockedView
        objectName: "chatLocked"
        visible: panel.arrangement === "locked"
        width: panel.width
        Item { width: 1; height: 16 }
        Row {
            x: 16
            spacing: 9
            WalletIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: "lock"
                color: OrvaneTheme.accent
            }
            Text {
                objectName: "chatLockedTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: "CHAT IS LOCKED"
                textFormat: Text.PlainText
                color: OrvaneTheme.accent
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: 11
                font.letterSpacing: 1.6
            }
        }
        WalletText {
            objectName: "chatLockedText"
            width: panel.width
            text: "Your chat identity comes out of the same recovery phrase as your accounts, on its own branch. A locked wallet is a locked inbox — open it in the WALLET tab."
        }
        Item { width: 1; height: 14 }
    }

    // ---- the unlocked screen, one pane or two
    Item {
        id: body
        visible: panel.arrangement !== "locked"
        width: panel.width
        height: panel.bodyHeight - panel.bottomInset
        clip: true

        readonly property bool two: panel.arrangement === "twoPane"
        readonly property bool open: chatState.openId !== ""

        ChatSidebar {
            objectName: "chatSidebar"
            panel: chatState
            visible: body.two || !body.open
            width: body.two ? 210 : body.width
            height: body.height
        }
        Rectangle {
            visible: body.two
            x: 210
            width: 1
            height: body.height
            color: "#14ffffff"
        }
        ChatStream {
            objectName: "chatStream"
            panel: chatState
            visible: body.open
            withBack: !body.two
            x: body.two ? 211 : 0
            width: body.two ? body.width - 211 : body.width
            height: body.height
        }
        // ---- _nothingOpen
        Column {
            objectName: "nothingOpen"
            visible: body.two && !body.open
            x: 211 + (body.width - 211 - width) / 2
            y: (body.height - height) / 2
            spacing: 12
            WalletIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56
                height: 56
                name: "forum"
                color: OrvaneTheme.wallet.faint
            }
            Text {
                objectName: "pickAConversation"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "PICK A CONVERSATION"
                textFormat: Text.PlainText
                color: OrvaneTheme.wallet.dim
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: 10
                font.letterSpacing: 2
            }
        }
    }

    // ---- the menus (_sheet)
    WalletSheet {
        objectName: "chatSheet"
        anchors.fill: parent
        open: chatState.sheetOpen
        closesItself: false
        onClosed: chatState.dismissSheet()
        content: Component {
            ChatSheet {
                title: chatState.sheetTitle
                entries: chatState.sheetEntries
                note: chatState.sheetNote
                onChosen: (key) => chatState.chooseSheet(key)
            }
        }
    }
}
