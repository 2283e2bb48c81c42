import QtQuick
import QtQuick.Shapes
import QuenMark

// One message of the open conversation. Own messages stand at the right, others' at the left with
// the sender's avatar and name (not when the row continues the previous one's group). The bubble
// is tinted by kind: a failed authentication red (with "NOT WHO IT SAYS"), own messages green,
// others' dark; its corner on the sender's side is sharper. Inside: the text (selectable), or the
// bubble of an attachment (arriving, file, picture, voice), then the time and, for own messages,
// the delivery mark (for others' without a tag, a question mark). A long press anywhere on the row
// reports held(); the text keeps its selection and the bubbles their taps.
HoldArea {
    id: row
    // The chat screen's state (ChatPanelState): a voice note's and a picture's bytes come from it.
    property QtObject panel: null
    property string messageId
    property string text
    property string peer
    property bool mine: false
    property int ok: -1
    property int receipt: -1
    // On this device's disk; a message whose write failed is not, and says so.
    property bool kept: true
    // An own attachment that did not reach the chain: says so, and its menu sends it again.
    property bool unsent: false
    // What of it went, when some of it may have: "117 of 470 pieces went".
    property string went
    property string kind: "text"
    property string progress
    property string clock
    property bool continues: false
    property string name
    property string size
    signal save()

    readonly property real side: mine ? 0 : 28 + 7
    readonly property real room: width - 20 - side
    readonly property real maxBubble: room * 0.82
    readonly property real pad: 10
    readonly property bool failed: ok === 0
    readonly property color tint: failed ? OrvaneTheme.error : mine ? OrvaneTheme.healthy : "#ff121a2e"
    readonly property color nameTint: ChatLook.colour(peer)

    implicitWidth: 320
    implicitHeight: topGap + senderName.height + bubble.height + 1
    readonly property real topGap: continues ? 2 : 8

    ChatAvatar {
        objectName: row.objectName ? row.objectName + "Avatar" : ""
        visible: !row.mine && !row.continues
        x: 10
        y: row.topGap + senderName.height + bubble.height - height
        chatId: row.peer
        name: row.name
        size: 26
    }

    Text {
        id: senderName
        objectName: row.objectName ? row.objectName + "Sender" : ""
        visible: !row.mine && !row.continues
        height: visible ? implicitHeight + 3 : 0
        x: 10 + row.side + 4
        y: row.topGap
        width: row.maxBubble
        text: row.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: row.nameTint
        font.family: OrvaneTheme.fontMono
        font.weight: Font.Bold
        font.pixelSize: 9
    }

    Item {
        id: bubble
        objectName: row.objectName ? row.objectName + "Bubble" : ""
        y: row.topGap + senderName.height
        x: row.mine ? row.width - 10 - width : 10 + row.side
        width: Math.min(row.maxBubble, Math.max(body.width, warning.visible ? warning.implicitWidth : 0,
                                                 wentLine.visible ? wentLine.implicitWidth : 0,
                                                 footer.implicitWidth) + 2 * row.pad)
        height: content.implicitHeight + 14

        // Corners of 11, the lower one on the sender's side 3.
        Shape {
            anchors.fill: parent
            ShapePath {
                readonly property real w: bubble.width
                readonly property real h: bubble.height
                readonly property real bl: row.mine ? 11 : 3
                readonly property real br: row.mine ? 3 : 11
                fillColor: row.failed ? Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.09)
                                      : row.mine ? Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.13) : "#33121a2e"
                strokeColor: row.failed ? Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.45)
                                        : row.mine ? Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.3) : Qt.rgba(1, 1, 1, 0.08)
                strokeWidth: 1
                startX: 11; startY: 0.5
                PathLine { x: bubble.width - 11; y: 0.5 }
                PathArc { x: bubble.width - 0.5; y: 11; radiusX: 10.5; radiusY: 10.5 }
                PathLine { x: bubble.width - 0.5; y: bubble.height - (row.mine ? 3 : 11) }
                PathArc { x: bubble.width - (row.mine ? 3 : 11); y: bubble.height - 0.5
                          radiusX: row.mine ? 2.5 : 10.5; radiusY: row.mine ? 2.5 : 10.5 }
                PathLine { x: row.mine ? 11 : 3; y: bubble.height - 0.5 }
                PathArc { x: 0.5; y: bubble.height - (row.mine ? 11 : 3)
                          radiusX: row.mine ? 10.5 : 2.5; radiusY: row.mine ? 10.5 : 2.5 }
                PathLine { x: 0.5; y: 11 }
                PathArc { x: 11; y: 0.5; radiusX: 10.5; radiusY: 10.5 }
            }
        }

        Column {
            id: content
            x: row.pad
            y: 7
            width: bubble.width - 2 * row.pad
            spacing: 0

            Row {
                id: warning
                objectName: row.objectName ? row.objectName + "Warning" : ""
                visible: row.failed
                spacing: 5
                bottomPadding: 4
                WalletIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    name: "shieldAlert"
                    color: OrvaneTheme.error
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "NOT WHO IT SAYS"
                    textFormat: Text.PlainText
                    color: OrvaneTheme.error
                    font.family: OrvaneTheme.fontTitle
                    font.weight: Font.Bold
                    font.pixelSize: 8
                    font.letterSpacing: 1.2
                }
            }

            // Sized by its bubble, which keeps within `inner`.
            Loader {
                id: body
                readonly property real inner: row.maxBubble - 2 * row.pad
                sourceComponent: row.kind === "arriving" ? arriving : row.kind === "file" ? file
                               : row.kind === "image" ? picture : row.kind === "voice" ? voice : plain
            }

            Item { width: 1; height: 3 }

            Text {
                id: wentLine
                objectName: row.objectName ? row.objectName + "Went" : ""
                visible: row.unsent && row.went !== ""
                width: Math.min(implicitWidth, content.width)
                anchors.right: parent.right
                bottomPadding: 2
                text: row.went
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: OrvaneTheme.wallet.dim
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 8
            }

            Row {
                id: footer
                anchors.right: parent.right
                spacing: 5
                Text {
                    objectName: row.objectName ? row.objectName + "NotKept" : ""
                    visible: !row.kept
                    anchors.verticalCenter: parent.verticalCenter
                    text: "NOT SAVED ON THIS DEVICE"
                    textFormat: Text.PlainText
                    color: OrvaneTheme.error
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 8
                }
                Text {
                    objectName: row.objectName ? row.objectName + "NotSent" : ""
                    visible: row.unsent
                    anchors.verticalCenter: parent.verticalCenter
                    text: "NOT SENT"
                    textFormat: Text.PlainText
                    color: OrvaneTheme.error
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 8
                }
                Text {
                    objectName: row.objectName ? row.objectName + "Clock" : ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.clock
                    textFormat: Text.PlainText
                    color: OrvaneTheme.wallet.faint
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 8
                }
                WalletIcon {
                    objectName: row.objectName ? row.objectName + "Delivery" : ""
                    visible: row.mine
                    anchors.verticalCenter: parent.verticalCenter
                    width: 9
                    height: 9
                    // A double tick, an error mark or a clock face; not kept on disk: an error mark.
                    name: !row.kept ? "alertCircle" : row.receipt === 1 ? "doubleCheck" : row.receipt === 0 ? "alertCircle" : "clock"
                    color: row.kept && row.receipt === 1 ? Qt.rgba(OrvaneTheme.healthy.r, OrvaneTheme.healthy.g, OrvaneTheme.healthy.b, 0.75)
                         : !row.kept || row.receipt === 0 ? OrvaneTheme.error : OrvaneTheme.wallet.dim
                }
                WalletIcon {
                    objectName: row.objectName ? row.objectName + "Unsigned" : ""
                    visible: !row.mine && row.ok === -1
                    anchors.verticalCenter: parent.verticalCenter
                    width: 9
                    height: 9
                    name: "questionCircle"
                    color: OrvaneTheme.wallet.dim
                }
            }
        }
    }

    Component {
        id: plain
        TextEdit {
            objectName: row.objectName ? row.objectName + "Text" : ""
            width: Math.min(implicitWidth, body.inner)
            text: row.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: Qt.rgba(1, 1, 1, row.failed ? 0.6 : 0.9)
            selectionColor: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.4)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 12
        }
    }
    Component {
        id: arriving
        ArrivingBubble {
            width: Math.min(implicitWidth, body.inner)
            objectName: row.objectName ? row.objectName + "Arriving" : ""
            name: row.text
            progress: row.progress
        }
    }
    Component {
        id: file
        FileBubble {
            width: Math.min(implicitWidth, body.inner)
            objectName: row.objectName ? row.objectName + "File" : ""
            name: row.text
            size: row.size
            onTapped: row.save()
        }
    }
    Component {
        id: picture
        PictureBubble {
            width: Math.min(implicitWidth, body.inner)
            objectName: row.objectName ? row.objectName + "Picture" : ""
            maxWidth: body.inner
            bytes: row.panel ? row.panel.attachmentBytes(row.messageId) : undefined
            size: row.size
        }
    }
    Component {
        id: voice
        VoiceBubble {
            id: voiceBubble
            width: Math.min(implicitWidth, body.inner)
            objectName: row.objectName ? row.objectName + "Voice" : ""
            Component.onCompleted: if (row.panel) note = row.panel.voiceBubble(row.messageId, voiceBubble)
        }
    }
}
