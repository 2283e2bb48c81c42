import QtQuick
import QuenMark

// The selected node's card (`_Card`), 195 pixels wide: a header with the node's dot and label, a
// help icon (ask the agent about it), an edit icon while not editing and a close icon; below it
// the description, or while editing a field of up to four lines with CANCEL and SAVE. The card's
// own state (editing, the field's text) is CardState; a new selection makes a new card.
Item {
    id: card
    objectName: "nodeCard"

    // {index, label, desc, fullDesc, color} of the node (BrainScreenState.card).
    property var node: ({})
    // The card's greatest height: a longer description shows as many lines as fit, the last one
    // ending in an ellipsis.
    property real maxHeight: 100000
    // The height the card takes with its whole description, and the least it can be made (one line
    // of it); while editing, the field and its buttons are never cut.
    readonly property real fullHeight: cardState.editing ? body.height : descTop + whole.height + body.bottomPadding
    readonly property real leastHeight: cardState.editing ? body.height : descTop + lineStep + body.bottomPadding
    signal close()
    signal saved(string text)
    signal ask()

    readonly property color tint: node.color !== undefined ? node.color : OrvaneTheme.accent
    readonly property alias editor: cardState

    width: 195
    height: body.height

    CardState {
        id: cardState
        onSaved: (text) => card.saved(text)
    }
    Component.onCompleted: cardState.start(node.fullDesc !== undefined ? node.fullDesc : "")

    // The soft shadow in the node's colour.
    RectGlow {
        anchors.fill: panel
        glowRadius: 10
        spread: 0.1
        cornerRadius: 5 + glowRadius
        color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.18)
    }

    Rectangle {
        id: panel
        anchors.fill: body
        radius: 5
        color: "#f2060b17"
        border.width: 1
        border.color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.45)
    }

    // Where the description starts: below the padding, the header, the line and their spacing.
    readonly property real descTop: body.topPadding + header.height + 2 * body.spacing + 1
    // One line of the description as laid out (its line height of 1.5 included).
    readonly property real lineStep: whole.lineCount > 0 ? whole.height / whole.lineCount : 15

    // The whole description, laid out but not drawn: what the card's full height would be.
    Text {
        id: whole
        visible: false
        width: card.width - 20
        text: desc.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: desc.lineHeight
        font: desc.font
    }

    Column {
        id: body
        width: parent.width
        topPadding: 8
        bottomPadding: 10
        spacing: 7

        Row {
            id: header
            x: 10
            width: card.width - 20
            height: 18
            spacing: 6

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: card.tint
            }
            Text {
                objectName: "nodeCardLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: header.width - 12 - icons.width
                text: card.node.label !== undefined ? card.node.label : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: card.tint
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 9
                font.weight: Font.Bold
                font.letterSpacing: 0.6
            }
            Row {
                id: icons
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                TapScale {
                    objectName: "nodeCardAsk"
                    width: 18
                    height: 18
                    onTapped: card.ask()
                    HudIcon { anchors.centerIn: parent; width: 13; height: 13; name: "help"; color: card.tint }
                }
                TapScale {
                    objectName: "nodeCardEdit"
                    visible: !cardState.editing
                    width: 18
                    height: 18
                    onTapped: cardState.edit()
                    HudIcon { anchors.centerIn: parent; width: 13; height: 13; name: "edit"; color: Qt.rgba(1, 1, 1, 0.45) }
                }
                TapScale {
                    objectName: "nodeCardClose"
                    width: 18
                    height: 18
                    onTapped: card.close()
                    HudIcon { anchors.centerIn: parent; width: 13; height: 13; name: "close"; color: Qt.rgba(1, 1, 1, 0.6) }
                }
            }
        }

        Rectangle {
            width: card.width
            height: 1
            color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.18)
        }

        Text {
            id: desc
            objectName: "nodeCardDesc"
            visible: !cardState.editing
            x: 10
            width: card.width - 20
            text: card.node.desc !== undefined ? card.node.desc : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            // As many lines as fit between the header and the bottom padding.
            maximumLineCount: Math.max(1, Math.floor((card.maxHeight - card.descTop - body.bottomPadding) / card.lineStep + 1e-6))
            elide: Text.ElideRight
            lineHeight: 1.5
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }

        Rectangle {
            id: editBox
            visible: cardState.editing
            x: 10
            width: card.width - 20
            // Up to four lines; more scroll inside the field.
            height: Math.min(Math.max(edit.contentHeight, 14), 4 * 14) + 12
            radius: 4
            color: "#33060b17"
            border.width: 1
            border.color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, edit.activeFocus ? 0.6 : 0.2)

            Flickable {
                id: editView
                x: 6
                y: 6
                width: parent.width - 12
                height: parent.height - 12
                contentWidth: width
                contentHeight: edit.contentHeight
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                function follow(r) {
                    if (contentY > r.y)
                        contentY = r.y
                    else if (contentY + height < r.y + r.height)
                        contentY = r.y + r.height - height
                }
                TextEdit {
                    id: edit
                    objectName: "nodeCardField"
                    width: editView.width
                    // Given the text only while editing: a long description is laid out
                    // only when asked for.
                    text: cardState.editing ? cardState.text : ""
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    color: "white"
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                    onTextChanged: if (cardState.editing && text !== cardState.text) cardState.text = text
                    onCursorRectangleChanged: editView.follow(cursorRectangle)
                }
            }
        }

        Row {
            visible: cardState.editing
            x: 10
            spacing: 8
            Repeater {
                model: [{ caption: "CANCEL", name: "nodeCardCancel" }, { caption: "SAVE", name: "nodeCardSave" }]
                TapScale {
                    objectName: modelData.name
                    width: (card.width - 28) / 2
                    height: 26
                    onTapped: index === 0 ? cardState.cancel() : cardState.save()
                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, index === 1 ? 0.16 : 0.06)
                        border.width: 1
                        border.color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, index === 1 ? 0.5 : 0.25)
                        Text {
                            anchors.centerIn: parent
                            text: modelData.caption
                            textFormat: Text.PlainText
                            color: index === 1 ? card.tint : Qt.rgba(1, 1, 1, 0.6)
                            font.family: OrvaneTheme.fontTitle
                            font.pixelSize: 8
                            font.letterSpacing: 1.2
                        }
                    }
                }
            }
        }
    }
}
