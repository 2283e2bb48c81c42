import QtQuick
import QuenMark

// The add-contact form: MY CODE shows the own id as a QR code to be scanned by the other person,
// SCAN THEIRS takes their id typed or pasted (there is no camera here). Under the half: the note,
// then ADD (only with an id typed) and CANCEL. The fields and actions are the chat screen's; the
// form keeps only which half is shown and its note.
Column {
    id: form
    property bool hasMe: false
    property string myCompact
    property string myId
    property string idText
    property string nameText
    property bool canAdd: false
    readonly property alias formModel: formState
    signal idEdited(string text)
    signal nameEdited(string text)
    signal add()
    signal cancel()

    AddContactState { id: formState }

    Item { width: 1; height: 6 }
    Row {
        x: 14
        width: form.width - 28
        spacing: 6
        Repeater {
            model: [{ label: "MY CODE", icon: "qr", mine: true }, { label: "SCAN THEIRS", icon: "scanner", mine: false }]
            Rectangle {
                id: half
                objectName: modelData.mine ? "addContactMine" : "addContactTheirs"
                readonly property bool shown: formState.showMine === modelData.mine
                readonly property color ink: shown ? OrvaneTheme.accent : OrvaneTheme.wallet.dim
                width: (parent.width - 6) / 2
                height: 36
                radius: 9
                color: shown ? Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.1) : "transparent"
                border.width: 1
                border.color: shown ? Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.45)
                                    : OrvaneTheme.wallet.hairline
                Row {
                    anchors.centerIn: parent
                    spacing: 5
                    WalletIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        name: modelData.icon
                        color: half.ink
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        textFormat: Text.PlainText
                        color: half.ink
                        font.family: OrvaneTheme.fontTitle
                        font.weight: half.shown ? Font.Bold : Font.Normal
                        font.pixelSize: 8
                        font.letterSpacing: 0.6
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: formState.showMine = modelData.mine
                }
            }
        }
    }

    // MY CODE
    WalletText {
        objectName: "addContactLocked"
        width: form.width
        small: true
        visible: formState.showMine && !form.hasMe
        text: "Unlock the wallet to show your code."
    }
    Item { width: 1; height: 8; visible: formState.showMine && form.hasMe }
    IdCode {
        objectName: "myCode"
        width: form.width
        visible: formState.showMine && form.hasMe
        // 226 pixels where there is room for it; a narrower sidebar gets a smaller code.
        size: Math.min(226, form.width - 2 * margin - 16)
        text: form.myCompact
    }
    WalletText {
        objectName: "myCodeWhy"
        width: form.width
        small: true
        visible: formState.showMine && form.hasMe
        text: "Let them scan this. It is your id and nothing else — no server is asked and nobody learns that you two met."
    }
    WalletButton {
        objectName: "copyMyId"
        width: form.width
        visible: formState.showMine && form.hasMe
        caption: "COPY MY ID"
        icon: "copy"
        color: OrvaneTheme.violet
        onClicked: formState.copyMyId(form.myId)
    }

    // SCAN THEIRS
    WalletText {
        objectName: "noCamera"
        width: form.width
        small: true
        visible: !formState.showMine
        text: "No camera on this device — ask them to send you their id, or scan yours with their phone."
    }
    WalletField {
        objectName: "contactIdField"
        width: form.width
        visible: !formState.showMine
        lines: 2
        hint: "their chat id"
        text: form.idText
        onEdited: (text) => form.idEdited(text)
    }
    WalletField {
        objectName: "contactNameField"
        width: form.width
        visible: !formState.showMine
        hint: "a name for them, just for you"
        text: form.nameText
        onEdited: (text) => form.nameEdited(text)
    }

    WalletNote {
        objectName: "addContactNote"
        width: form.width
        visible: formState.note !== ""
        text: formState.note
    }
    Row {
        x: 14
        width: form.width - 28
        spacing: 6
        WalletButton {
            objectName: "addContactAdd"
            width: (parent.width - 6) / 2
            compact: true
            caption: "ADD"
            icon: "check"
            enabled: form.canAdd
            onClicked: form.add()
        }
        WalletButton {
            objectName: "addContactCancel"
            width: (parent.width - 6) / 2
            compact: true
            caption: "CANCEL"
            icon: "close"
            color: OrvaneTheme.attention
            onClicked: form.cancel()
        }
    }
}
