import QtQuick
import QuenMark

// The form of a new group: its name, what a group here is, the contacts to pick (in the order
// given, ticked when picked; a tap toggles, a long press does nothing), then CREATE (n), disabled
// while nobody is picked, and CANCEL. The fields and the picked set belong to the chat screen.
Column {
    id: form
    property string nameText
    // [{id, name, picked}]
    property var contacts: []
    property int pickedCount: 0
    signal nameEdited(string text)
    signal toggled(string id)
    signal create()
    signal cancel()

    WalletHeading {
        objectName: "groupComposerHeading"
        width: form.width
        text: "A NEW GROUP"
    }
    WalletField {
        objectName: "groupNameField"
        width: form.width
        text: form.nameText
        hint: "what to call it"
        onEdited: (text) => form.nameEdited(text)
    }
    WalletText {
        objectName: "groupComposerWhy"
        width: form.width
        small: true
        text: "Every member gets their own sealed copy of every message. That costs a little more room and it means leaving a group actually ends your access — a shared key would let anyone who was ever in it keep reading."
    }
    WalletText {
        objectName: "groupComposerNobody"
        width: form.width
        small: true
        visible: form.contacts.length === 0
        text: "Add a contact first — a group needs somebody in it."
    }
    Repeater {
        model: form.contacts
        ContactRow {
            objectName: "pickRow" + index
            width: form.width
            chatId: modelData.id
            name: modelData.name
            count: 0
            selected: false
            picking: true
            picked: modelData.picked
            onTapped: form.toggled(modelData.id)
        }
    }
    Item { width: 1; height: 8 }
    Row {
        x: 14
        width: form.width - 28
        spacing: 6
        WalletButton {
            objectName: "groupCreate"
            width: (parent.width - 6) / 2
            compact: true
            caption: "CREATE (" + form.pickedCount + ")"
            icon: "check"
            color: OrvaneTheme.healthy
            enabled: form.pickedCount > 0
            onClicked: form.create()
        }
        WalletButton {
            objectName: "groupCancel"
            width: (parent.width - 6) / 2
            compact: true
            caption: "CANCEL"
            icon: "close"
            color: OrvaneTheme.attention
            onClicked: form.cancel()
        }
    }
}
