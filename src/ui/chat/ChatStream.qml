import QtQuick
import QtQuick.Window
import QuenMark

// The open conversation: its header (back arrow in one pane, the avatar or group mark, the name
// over the id or the member count, the lock mark, the "more" control), its messages oldest first
// with a divider above each new day, the composer, and the status under it.
Item {
    id: stream
    // The chat screen's state (ChatPanelState).
    property QtObject panel
    property bool withBack: false
    readonly property Item list: messageList

    // ---- header
    Item {
        id: header
        objectName: "streamHeader"
        width: stream.width
        height: 44

        Row {
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Item {
                objectName: "streamBack"
                visible: stream.withBack
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 32
                WalletIcon {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    name: "arrowLeft"
                    color: OrvaneTheme.accent
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: stream.panel.closeConversation()
                }
            }
            ChatAvatar {
                visible: !stream.panel.streamIsGroup
                anchors.verticalCenter: parent.verticalCenter
                chatId: stream.panel.openId
                name: stream.panel.streamName
                size: 24
            }
            Rectangle {
                visible: stream.panel.streamIsGroup
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                radius: 7
                readonly property color tint: ChatLook.colour(stream.panel.openId)
                color: Qt.rgba(tint.r, tint.g, tint.b, 0.8)
                WalletIcon {
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    name: "groups"
                    color: "white"
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: header.width - 8 - (stream.withBack ? 36 : 0) - 32 - 16 - 12 - 32 - 8
                spacing: 1
                Text {
                    objectName: "streamName"
                    width: parent.width
                    text: stream.panel.streamName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "white"
                    font.family: OrvaneTheme.fontMono
                    font.weight: Font.Bold
                    font.pixelSize: 12
                }
                Text {
                    objectName: "streamSubtitle"
                    width: parent.width
                    text: stream.panel.streamSubtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: OrvaneTheme.wallet.dim
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 8
                }
            }
        }
        WalletIcon {
            objectName: "streamLock"
            anchors.right: more.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            name: "lock"
            color: OrvaneTheme.healthy
        }
        Item {
            id: more
            objectName: "streamMore"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 32
            WalletIcon {
                anchors.centerIn: parent
                width: 18
                height: 18
                name: "more"
                color: OrvaneTheme.wallet.text
            }
            MouseArea {
                anchors.fill: parent
                onClicked: stream.panel.conversationMenu()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: OrvaneTheme.wallet.hairline
        }
    }

    // ---- messages
    ListView {
        id: messageList
        objectName: "messageList"
        y: header.height + 6
        width: stream.width
        height: Math.max(0, foot.y - 6 - y)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: stream.panel.messages
        delegate: Column {
            width: messageList.width
            DayDivider {
                objectName: "dayDivider" + index
                width: parent.width
                visible: model.divider
                height: visible ? implicitHeight : 0
                label: model.day
            }
            MessageRow {
                objectName: "messageRow" + index
                width: parent.width
                panel: stream.panel
                messageId: model.messageId
                text: model.text
                peer: model.peer
                mine: model.mine
                ok: model.ok
                receipt: model.receipt
                kept: model.kept
                unsent: model.unsent
                went: model.went
                kind: model.kind
                progress: model.progress
                clock: model.clock
                continues: model.continues
                name: model.name
                size: model.size
                onHeld: stream.panel.messageMenu(model.messageId)
                onSave: stream.panel.saveFile(model.messageId)
            }
        }

        // _toBottom: after the next frame, to the end in 220 ms, easing out.
        NumberAnimation {
            id: toEnd
            target: messageList
            property: "contentY"
            duration: 220
            easing.type: Easing.OutCubic
            onFinished: messageList.positionViewAtEnd()
        }
    }
    Text {
        objectName: "nothingHereYet"
        visible: messageList.count === 0
        x: 24
        width: stream.width - 48
        y: messageList.y + (messageList.height - height) / 2
        horizontalAlignment: Text.AlignHCenter
        text: "Nothing here yet. What you send is sealed to their key before it leaves this device."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.45
        color: OrvaneTheme.wallet.dim
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }

    property bool _bottomAsked: false
    Connections {
        target: stream.panel
        function onScrollToEnd() { stream._bottomAsked = true }
    }
    FrameWatch {
        window: stream.Window.window
        enabled: stream._bottomAsked
        onSwapped: {
            stream._bottomAsked = false
            if (!messageList.visible || messageList.count === 0)
                return
            toEnd.from = messageList.contentY
            toEnd.to = Math.max(messageList.originY, messageList.originY + messageList.contentHeight - messageList.height)
            toEnd.restart()
        }
    }

    // ---- composer and status
    Column {
        id: foot
        y: stream.height - height
        width: stream.width
        // A voice note whose send failed waits here, to go again or be dropped; notes recorded
        // after it go once it has.
        Item {
            objectName: "keptNote"
            visible: stream.panel.noteKept
            width: stream.width
            height: visible ? keptRow.height + 6 : 0
            Row {
                id: keptRow
                x: 8
                width: stream.width - 16
                spacing: 6
                WalletIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    name: "mic"
                    color: OrvaneTheme.attention
                }
                Text {
                    objectName: "keptNoteText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: keptRow.width - 14 - 2 * 96 - 3 * 6
                    text: stream.panel.noteKeptText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: OrvaneTheme.wallet.text
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
                WalletButton {
                    objectName: "keptNoteSend"
                    width: 96
                    compact: true
                    caption: "SEND"
                    icon: "send"
                    color: OrvaneTheme.healthy
                    enabled: !stream.panel.sending
                    onClicked: stream.panel.sendKeptNote()
                }
                WalletButton {
                    objectName: "keptNoteDrop"
                    width: 96
                    compact: true
                    caption: "DROP"
                    icon: "close"
                    color: OrvaneTheme.attention
                    onClicked: stream.panel.dropKeptNote()
                }
            }
        }
        Composer {
            objectName: "composer"
            x: 8
            width: stream.width - 16
            text: stream.panel.composer
            hint: stream.panel.composerHint
            busy: stream.panel.sending
            empty: stream.panel.composerEmpty
            recorder: stream.panel.recorder
            onEdited: (text) => stream.panel.composer = text
            onSendTapped: stream.panel.send()
            onRecordTapped: stream.panel.record()
            onStopAndSendTapped: stream.panel.sendVoice()
            onAttachTapped: stream.panel.attach()
        }
        WalletNote {
            objectName: "streamStatus"
            width: stream.width
            visible: stream.panel.status !== ""
            text: stream.panel.status
        }
        Item { width: 1; height: 8 }
    }
}
