import QtQuick
import QuenMark

// The one prompt the panel asks through: a title, one field, the explanation when there is one,
// and two actions. The private-key prompt hides what is typed and keeps it in a field of its own;
// a question of yes or no has no field.
Item {
    id: prompt
    objectName: "textPrompt"
    property WalletPanelState model

    visible: model.promptOpen
    // Above every sheet: a prompt asked from a sheet is answered over it.
    z: 30
    // A typed secret leaves the field when the prompt opens and again when it closes.
    onVisibleChanged: {
        input.clearSecret()
        if (visible)
            input.focusField()
    }
    // Made as it first opens (WalletPanel), the field takes the keys at once.
    Component.onCompleted: if (visible) input.focusField()
    // A question that follows a prompt in the same turn takes the keys from its field.
    readonly property bool hasField: model.promptField
    onHasFieldChanged: if (visible) input.focusField()

    Rectangle {
        anchors.fill: parent
        color: "#b3000000"
        MouseArea {
            anchors.fill: parent
            onClicked: prompt.model.answerPrompt(false)
        }
    }

    Rectangle {
        id: box
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 400)
        height: column.implicitHeight + 36
        radius: 14
        color: prompt.model.promptSecret ? OrvaneTheme.wallet.dialogFill : OrvaneTheme.surface
        border.width: 1
        border.color: OrvaneTheme.hairline
        MouseArea { anchors.fill: parent }

        Column {
            id: column
            y: 18
            width: parent.width
            spacing: 8
            Text {
                objectName: "promptTitle"
                x: 18
                width: parent.width - 36
                text: prompt.model.promptTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "white"
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: 14
            }
            WalletField {
                id: input
                objectName: "promptField"
                visible: prompt.model.promptField
                width: parent.width
                obscure: prompt.model.promptSecret
                hint: prompt.model.promptHint
                text: prompt.model.promptSecret ? secretText : prompt.model.dialogText
                property string secretText
                function clearSecret() {
                    secretText = ""
                    input.wipe()
                }
                // A question without a field takes the keys itself: nothing typed goes anywhere.
                function focusField() {
                    if (prompt.model.promptField)
                        input.input.forceActiveFocus()
                    else
                        prompt.forceActiveFocus()
                }
                onEdited: (t) => {
                    if (prompt.model.promptSecret) {
                        secretText = t
                        prompt.model.setSecretField(t)
                    } else {
                        prompt.model.dialogText = t
                    }
                }
                onSubmitted: prompt.model.answerPrompt(true)
            }
            Text {
                objectName: "promptNotice"
                visible: prompt.model.promptNotice !== ""
                x: 18
                width: parent.width - 36
                text: prompt.model.promptNotice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: OrvaneTheme.attention
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
                lineHeight: 1.2
            }
            Text {
                objectName: "promptExplanation"
                visible: prompt.model.promptExplanation !== ""
                x: 18
                width: parent.width - 36
                text: prompt.model.promptExplanation
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: OrvaneTheme.wallet.small
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 12
                spacing: 4
                WalletButton {
                    objectName: "promptCancel"
                    width: 110
                    compact: true
                    caption: "Cancel"
                    color: OrvaneTheme.lavender
                    onClicked: prompt.model.answerPrompt(false)
                }
                WalletButton {
                    objectName: "promptSave"
                    width: 110
                    compact: true
                    caption: prompt.model.promptAction
                    color: OrvaneTheme.accent
                    onClicked: prompt.model.answerPrompt(true)
                }
            }
        }
    }
}
