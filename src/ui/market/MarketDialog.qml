import QtQuick
import QuenMark

// The dialogs the model asks (the shop's gas, a note to a seller, a refund, a change): a title,
// the text, the fields the dialog has and two answers, which stay in view below what scrolls as
// long as that keeps `contentRoom` of what they answer in view (else they scroll with it, so that
// it can always be read). The backdrop answers no.
Item {
    id: dialog
    property MarketSectionState model
    // Room left free at the foot for what the host draws over it (the phone shell's raised middle
    // button): the box stays above it.
    property real bottomCover: 0
    property real contentRoom: 120
    readonly property var facts: model ? model.dialog : ({})
    readonly property var fields: facts.fields || ({})
    readonly property bool change: facts.kind === "change"

    visible: facts.title !== undefined && facts.kind !== "buy"
    z: 30

    Rectangle {
        anchors.fill: parent
        color: "#b3000000"
        MouseArea {
            anchors.fill: parent
            onClicked: dialog.model.answerDialog(false)
        }
    }

    Rectangle {
        id: box
        objectName: "marketDialogBox"
        anchors.horizontalCenter: parent.horizontalCenter
        y: (parent.height - dialog.bottomCover - height) / 2
        width: Math.min(parent.width - 40, 420)
        height: Math.min(column.implicitHeight + answers.height + 42, parent.height - dialog.bottomCover - 40)
        readonly property bool pinned: dialog.height - dialog.bottomCover - 40 - answers.height - 42
                                       >= Math.min(dialog.contentRoom, column.implicitHeight)
        radius: 14
        color: OrvaneTheme.surface
        border.width: 1
        border.color: OrvaneTheme.hairline
        MouseArea { anchors.fill: parent }

        Flickable {
            id: scroller
            objectName: "marketDialogScroller"
            y: 18
            width: parent.width
            height: Math.max(0, parent.height - 36 - (box.pinned ? answers.height + 6 : 0))
            contentWidth: width
            contentHeight: column.implicitHeight + (box.pinned ? 0 : answers.height + 6)
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: column
                width: parent.width
                spacing: 6
                Text {
                    objectName: "marketDialogTitle"
                    x: 18
                    width: parent.width - 36
                    text: dialog.facts.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "white"
                    font.family: OrvaneTheme.fontTitle
                    font.weight: Font.Bold
                    font.pixelSize: 14
                }
                WalletField {
                    objectName: "marketDialogMessage"
                    visible: dialog.facts.field === "buyMessage"
                    width: parent.width
                    lines: 3
                    hint: dialog.facts.hint || ""
                    text: dialog.model.buyMessage
                    onEdited: (t) => dialog.model.buyMessage = t
                }
                WalletField {
                    objectName: "marketDialogPrice"
                    visible: dialog.change
                    width: parent.width
                    number: true
                    label: dialog.facts.priceHint || ""
                    text: dialog.fields.price || ""
                    onEdited: (t) => dialog.model.setDialogField("price", t)
                }
                WalletField {
                    objectName: "marketDialogStock"
                    visible: dialog.change
                    width: parent.width
                    number: true
                    label: "how many left"
                    text: dialog.fields.stock || ""
                    onEdited: (t) => dialog.model.setDialogField("stock", t)
                }
                WalletField {
                    objectName: "marketDialogDays"
                    visible: dialog.change
                    width: parent.width
                    number: true
                    label: "days you can refund"
                    text: dialog.fields.days || ""
                    onEdited: (t) => dialog.model.setDialogField("days", t)
                }
                Item {
                    objectName: "marketDialogOpen"
                    visible: dialog.change
                    x: 16
                    width: parent.width - 32
                    height: 32
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: dialog.fields.open ? "open" : "closed"
                        color: dialog.fields.open ? OrvaneTheme.chain.good : OrvaneTheme.wallet.dim
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 11
                    }
                    Rectangle {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 20
                        radius: 10
                        color: dialog.fields.open ? Qt.rgba(OrvaneTheme.healthy.r, OrvaneTheme.healthy.g, OrvaneTheme.healthy.b, 0.35)
                                                  : OrvaneTheme.wallet.hairline
                        Rectangle {
                            x: dialog.fields.open ? parent.width - width - 2 : 2
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            radius: 8
                            color: dialog.fields.open ? OrvaneTheme.healthy : OrvaneTheme.wallet.small
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: dialog.model.setDialogField("open", !dialog.fields.open)
                    }
                }
                Text {
                    objectName: "marketDialogText"
                    visible: (dialog.facts.text || "") !== ""
                    x: 18
                    width: parent.width - 36
                    text: dialog.facts.text || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.35
                    color: OrvaneTheme.wallet.text
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: dialog.facts.field === "buyMessage" || dialog.change ? 9 : 10
                }
            }
        }

        // At the box's foot, or below the text in what scrolls.
        Row {
            id: answers
            parent: box.pinned ? box : scroller.contentItem
            x: box.width - 12 - width
            y: box.pinned ? box.height - 18 - height : column.implicitHeight + 6
            spacing: 4
            WalletButton {
                objectName: "marketDialogNo"
                width: 130
                compact: true
                caption: dialog.facts.no || ""
                color: OrvaneTheme.lavender
                onClicked: dialog.model.answerDialog(false)
            }
            WalletButton {
                objectName: "marketDialogYes"
                width: 150
                compact: true
                caption: dialog.facts.yes || ""
                color: OrvaneTheme.accent
                onClicked: dialog.model.answerDialog(true)
            }
        }
    }
}
