import QtQuick
import QuenMark

// The chat screen's sidebar: the user's own line (a tap flips the chevron; the refresh control
// runs a pass unless one runs), the section bar, and the chosen section's rows in a scrolling
// list: MESSAGES (conversations, newest first), CONTACTS (by name, with the add-contact form) or
// GROUPS (with the group composer).
Item {
    id: sidebar
    // The chat screen's state (ChatPanelState).
    property QtObject panel

    // ---- _sidebarHeader
    Item {
        id: header
        objectName: "sidebarHeader"
        width: sidebar.width
        height: 46

        MouseArea {
            anchors.fill: parent
            onClicked: sidebar.panel.toggleHeader()
        }
        Row {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 9
            ChatAvatar {
                objectName: "myAvatar"
                visible: sidebar.panel.hasMe
                anchors.verticalCenter: parent.verticalCenter
                chatId: "me"
                name: "me"
                size: 26
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Text {
                    text: "YOU"
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: OrvaneTheme.fontTitle
                    font.weight: Font.Bold
                    font.pixelSize: 9
                    font.letterSpacing: 1.4
                }
                Text {
                    objectName: "myShortId"
                    width: sidebar.width - 12 - 26 - 9 - 30 - 22 - 16
                    text: sidebar.panel.myShort
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    color: OrvaneTheme.wallet.dim
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 8
                }
            }
        }
        WalletIcon {
            objectName: "headerChevron"
            anchors.right: refresh.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            name: sidebar.panel.headerExpanded ? "arrowUp" : "arrowDown"
            color: OrvaneTheme.wallet.dim
        }
        Item {
            id: refresh
            objectName: "refreshControl"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            WalletIcon {
                objectName: "refreshIcon"
                anchors.centerIn: parent
                width: 16
                height: 16
                name: sidebar.panel.scanning ? "hourglass" : "refresh"
                color: sidebar.panel.scanning ? OrvaneTheme.wallet.dim : OrvaneTheme.accent
            }
            MouseArea {
                anchors.fill: parent
                enabled: !sidebar.panel.scanning
                onClicked: sidebar.panel.refresh()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: OrvaneTheme.wallet.hairline
        }
    }

    ChatSectionBar {
        id: sections
        objectName: "chatSectionBar"
        y: header.height
        width: sidebar.width
        current: sidebar.panel.section
        unread: sidebar.panel.unreadTotal
        onSelected: (section) => sidebar.panel.selectSection(section)
    }

    Flickable {
        id: list
        objectName: "sidebarList"
        y: sections.y + sections.height + 2
        width: sidebar.width
        height: sidebar.height - y
        contentWidth: width
        contentHeight: body.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Loader {
            id: body
            width: list.width
            sourceComponent: sidebar.panel.section === 2 ? groups : sidebar.panel.section === 1 ? contacts : messages
        }
    }

    // ---- _messagesSection
    Component {
        id: messages
        Column {
            width: list.width
            WalletNote {
                objectName: "chatStoreNote"
                width: list.width
                visible: sidebar.panel.storeNote !== ""
                color: OrvaneTheme.attention
                tinted: true
                text: sidebar.panel.storeNote
            }
            ChatEmpty {
                objectName: "noConversations"
                width: parent.width
                visible: sidebar.panel.conversationRows.length === 0
                icon: "chat"
                title: "NO CONVERSATIONS"
                text: "Add somebody by their chat id, then write to them. What you send and what arrives shows up here, newest first."
                actionCaption: "SHOW MY CODE · SCAN THEIRS"
                actionIcon: "qr"
                onAction: sidebar.panel.showMyCode()
            }
            Repeater {
                model: sidebar.panel.conversationRows
                Loader {
                    width: list.width
                    sourceComponent: modelData.group ? groupRow : conversationRow
                    Component {
                        id: groupRow
                        GroupRow {
                            objectName: "conversationRow" + index
                            groupId: modelData.id
                            name: modelData.name
                            members: modelData.members
                            unread: modelData.unread
                            preview: modelData.preview
                            previewIsFile: modelData.previewIsFile === true
                            previewBy: modelData.previewBy || ""
                            previewFrom: modelData.previewFrom || ""
                            previewMine: modelData.previewMine === true
                            selected: modelData.selected
                            onTapped: sidebar.panel.openConversation(modelData.id)
                            onHeld: sidebar.panel.leaveGroup(modelData.id)
                        }
                    }
                    Component {
                        id: conversationRow
                        ConversationRow {
                            objectName: "conversationRow" + index
                            chatId: modelData.id
                            name: modelData.name
                            preview: modelData.preview
                            previewIsFile: modelData.previewIsFile === true
                            previewBy: modelData.previewBy || ""
                            previewFrom: modelData.previewFrom || ""
                            previewMine: modelData.previewMine === true
                            unread: modelData.unread
                            selected: modelData.selected
                            onTapped: sidebar.panel.openConversation(modelData.id)
                        }
                    }
                }
            }
            Item {
                width: 1
                height: 10
                visible: sidebar.panel.conversationRows.length > 0
            }
        }
    }

    // ---- _contactsSection
    Component {
        id: contacts
        Column {
            width: list.width
            Repeater {
                model: sidebar.panel.contactRows
                ContactRow {
                    objectName: "contactRow" + index
                    width: list.width
                    chatId: modelData.id
                    name: modelData.name
                    count: modelData.count
                    selected: modelData.selected
                    onTapped: sidebar.panel.openConversation(modelData.id)
                    onHeld: sidebar.panel.removeContact(modelData.id)
                }
            }
            ChatEmpty {
                objectName: "noContacts"
                width: parent.width
                visible: sidebar.panel.contactRows.length === 0
                icon: "personAdd"
                title: "NOBODY YET"
                text: "Somebody has to hand you their chat id themselves. There is no directory to look anyone up in, and that is the point."
                actionCaption: sidebar.panel.contactFormOpen ? "" : "SHOW MY CODE · SCAN THEIRS"
                actionIcon: "qr"
                onAction: sidebar.panel.openContactForm()
            }
            Item { width: 1; height: 6 }
            Loader {
                width: list.width
                active: sidebar.panel.contactFormOpen
                visible: active
                sourceComponent: AddContact {
                    objectName: "addContact"
                    width: list.width
                    hasMe: sidebar.panel.hasMe
                    myCompact: sidebar.panel.myCompact
                    myId: sidebar.panel.myId
                    idText: sidebar.panel.contactIdField
                    nameText: sidebar.panel.contactNameField
                    canAdd: sidebar.panel.canAdd
                    onIdEdited: (text) => sidebar.panel.contactIdField = text
                    onNameEdited: (text) => sidebar.panel.contactNameField = text
                    onAdd: sidebar.panel.addPeer()
                    onCancel: sidebar.panel.closeContactForm()
                }
            }
            WalletButton {
                objectName: "addSomeone"
                width: list.width
                visible: !sidebar.panel.contactFormOpen && sidebar.panel.contactRows.length > 0
                wrap: true
                caption: "ADD SOMEONE"
                icon: "personAdd"
                onClicked: sidebar.panel.openContactForm()
            }
            WalletNote {
                objectName: "contactsStatus"
                width: list.width
                visible: sidebar.panel.status !== ""
                text: sidebar.panel.status
            }
            Item { width: 1; height: 10 }
        }
    }

    // ---- _groupsSection
    Component {
        id: groups
        Column {
            width: list.width
            GroupComposer {
                objectName: "groupComposer"
                width: list.width
                visible: sidebar.panel.groupFormOpen
                nameText: sidebar.panel.groupNameField
                contacts: sidebar.panel.pickRows
                pickedCount: sidebar.panel.chosen.length
                onNameEdited: (text) => sidebar.panel.groupNameField = text
                onToggled: (id) => sidebar.panel.togglePick(id)
                onCreate: sidebar.panel.createGroup()
                onCancel: sidebar.panel.cancelGroupForm()
            }
            Repeater {
                model: sidebar.panel.groupFormOpen ? [] : sidebar.panel.groupRows
                GroupRow {
                    objectName: "groupRow" + index
                    width: list.width
                    groupId: modelData.id
                    name: modelData.name
                    members: modelData.members
                    unread: modelData.unread
                    preview: modelData.preview
                    previewIsFile: modelData.previewIsFile === true
                    previewBy: modelData.previewBy || ""
                    previewFrom: modelData.previewFrom || ""
                    previewMine: modelData.previewMine === true
                    selected: modelData.selected
                    onTapped: sidebar.panel.openConversation(modelData.id)
                    onHeld: sidebar.panel.leaveGroup(modelData.id)
                }
            }
            ChatEmpty {
                objectName: "noGroups"
                width: parent.width
                visible: !sidebar.panel.groupFormOpen && sidebar.panel.groupRows.length === 0
                icon: "groups"
                title: "NO GROUPS"
                text: "A group lives only on its members' devices. No registry, no owner, no server that knows it exists."
                actionCaption: "NEW GROUP"
                actionIcon: "groupAdd"
                onAction: sidebar.panel.openGroupForm(false)
            }
            Item { width: 1; height: 6; visible: !sidebar.panel.groupFormOpen }
            WalletButton {
                objectName: "newGroup"
                width: list.width
                visible: !sidebar.panel.groupFormOpen && sidebar.panel.groupRows.length > 0
                wrap: true
                caption: "NEW GROUP"
                icon: "groupAdd"
                onClicked: sidebar.panel.openGroupForm(true)
            }
            WalletText {
                objectName: "holdToLeave"
                width: list.width
                visible: !sidebar.panel.groupFormOpen && sidebar.panel.groupRows.length > 0
                small: true
                text: "Hold a group to take it off this device. The others keep theirs — there is no server to tell."
            }
            WalletNote {
                objectName: "groupsStatus"
                width: list.width
                visible: sidebar.panel.status !== ""
                text: sidebar.panel.status
            }
            Item { width: 1; height: 10; visible: !sidebar.panel.groupFormOpen }
        }
    }
}
