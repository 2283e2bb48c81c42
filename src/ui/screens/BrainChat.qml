import QtQuick
import QuenMark

// The brain chat's panel (`_Chat`), "NEURAL COMM": a 30-pixel header with a close arrow, the
// messages as bubbles (`_Bbl`) with the thinking dots (`_Dots`) last while a reply is awaited,
// and the input row: a one-line field and a send button that brightens with the beat.
Rectangle {
    id: chat
    objectName: "brainChat"

    required property BrainScreenState brain
    signal closed()

    readonly property color cyan: "#ff22e0ff"
    readonly property alias list: messages

    color: "#f2040913"
    clip: true

    Rectangle {
        width: parent.width
        height: 1
        color: Qt.rgba(chat.cyan.r, chat.cyan.g, chat.cyan.b, 0.18)
    }

    // 1. The header.
    Item {
        id: header
        width: parent.width
        height: 30
        Rectangle {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 4
            height: 4
            radius: 2
            color: chat.cyan
        }
        Text {
            objectName: "brainChatTitle"
            x: 24
            anchors.verticalCenter: parent.verticalCenter
            text: "NEURAL COMM"
            textFormat: Text.PlainText
            color: Qt.rgba(chat.cyan.r, chat.cyan.g, chat.cyan.b, 0.8)
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 8
            font.letterSpacing: 2
        }
        TapScale {
            objectName: "brainChatClose"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            onTapped: chat.closed()
            HudIcon { anchors.centerIn: parent; width: 16; height: 16; name: "down"; color: Qt.rgba(1, 1, 1, 0.55) }
        }
    }

    // 2. The messages, and the dots while thinking.
    ListView {
        id: messages
        objectName: "brainChatMessages"
        anchors.top: header.bottom
        anchors.bottom: input.top
        anchors.bottomMargin: 6
        width: parent.width
        clip: true
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        model: chat.brain.messages
        delegate: Bbl {
            required property bool fromUser
            required property string text
            required property int index
            objectName: "brainChatMessage" + index
            width: messages.width
            mine: fromUser
            message: text
        }
        footer: Item {
            width: messages.width
            height: chat.brain.thinking ? dots.height + 8 : 0
            Dots {
                id: dots
                objectName: "brainChatDots"
                y: 8
                visible: chat.brain.thinking
            }
        }

        NumberAnimation {
            id: toEnd
            target: messages
            property: "contentY"
            duration: 300
            easing.type: Easing.OutQuad
            onFinished: messages.returnToBounds()
        }
        // The panel grows as it opens: a list scrolled while it was small comes back into bounds.
        onHeightChanged: if (!toEnd.running) returnToBounds()
        function scrollToEnd() {
            if (!chat.visible || chat.height <= 0)
                return
            const end = Math.max(0, contentHeight - height + originY)
            if (contentY === end)
                return
            toEnd.from = contentY
            toEnd.to = end
            toEnd.restart()
        }
    }

    Connections {
        target: chat.brain
        function onScrollToEnd() { messages.scrollToEnd() }
    }

    // 3. The input row.
    Item {
        id: input
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        x: 12
        width: parent.width - 24
        height: 40

        Rectangle {
            id: field
            width: parent.width - 48
            height: 40
            radius: 6
            color: "#33060b17"
            border.width: 1
            border.color: line.activeFocus ? Qt.rgba(chat.cyan.r, chat.cyan.g, chat.cyan.b, 0.5)
                                           : Qt.rgba(chat.cyan.r, chat.cyan.g, chat.cyan.b, 0.16)
            Text {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: line.text === ""
                text: "Speak to ORVANE…"
                textFormat: Text.PlainText
                color: "#3300d4ff"
                font.family: OrvaneTheme.fontHint
                font.pixelSize: 12
            }
            TextInput {
                id: line
                objectName: "brainChatInput"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 24
                clip: true
                selectByMouse: true
                color: "white"
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 12
                text: chat.brain.input
                onTextEdited: chat.brain.input = text
                onAccepted: chat.brain.send()
            }
        }

        TapScale {
            objectName: "brainChatSend"
            anchors.right: parent.right
            width: 40
            height: 40
            onTapped: chat.brain.send()
            Rectangle {
                anchors.fill: parent
                radius: 6
                color: Qt.rgba(chat.cyan.r, chat.cyan.g, chat.cyan.b, 0.05 * chat.brain.beat + 0.09)
                border.width: 1
                border.color: Qt.rgba(chat.cyan.r, chat.cyan.g, chat.cyan.b, 0.1 * chat.brain.beat + 0.24)
                HudIcon { anchors.centerIn: parent; width: 16; height: 16; name: "send"; color: chat.cyan }
            }
        }
    }

    // The agent's badge.
    component Badge: Rectangle {
        width: 20
        height: 20
        radius: 4
        color: Qt.rgba(0.133, 0.878, 1, 0.1)
        border.width: 1
        border.color: Qt.rgba(0.133, 0.878, 1, 0.35)
        Text {
            anchors.centerIn: parent
            text: "O"
            textFormat: Text.PlainText
            color: "#ff22e0ff"
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 9
            font.weight: Font.Bold
        }
    }

    // One message: the user's at the right in cyan, the agent's at the left behind its badge.
    component Bbl: Item {
        id: bubble
        property bool mine: false
        property string message
        // The text's width at most: 40 pixels for the badge (or the free side), 12 at the edge and
        // the box's padding.
        readonly property real room: width - 40 - 12 - 18
        height: box.height

        Badge {
            visible: !bubble.mine
            x: 12
        }
        Rectangle {
            id: box
            x: bubble.mine ? bubble.width - 12 - width : 40
            width: Math.min(words.implicitWidth, bubble.room) + 18
            height: words.height + 12
            radius: 6
            color: bubble.mine ? Qt.rgba(0.133, 0.878, 1, 0.08) : Qt.rgba(1, 1, 1, 0.05)
            border.width: 1
            border.color: bubble.mine ? Qt.rgba(0.133, 0.878, 1, 0.2) : Qt.rgba(1, 1, 1, 0.08)
            Text {
                id: words
                objectName: bubble.objectName ? bubble.objectName + "Text" : ""
                x: 9
                y: 6
                width: Math.min(implicitWidth, bubble.room)
                text: bubble.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.45
                color: bubble.mine ? "#ff22e0ff" : Qt.rgba(1, 1, 1, 0.7)
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 12
            }
        }
    }

    // The thinking indicator: the badge, then three dots fading in turn over 800 ms.
    component Dots: Item {
        id: dots
        // 800 ms forwards, then 800 ms backwards, stepped with the other slow animations.
        readonly property real v: wave.phase < 0.5 ? 2 * wave.phase : 2 - 2 * wave.phase
        width: 80
        height: 20
        SteppedPhase {
            id: wave
            period: 1600
            running: dots.visible
        }
        Badge { x: 12 }
        Row {
            x: 40
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    width: 5
                    height: 5
                    radius: 2.5
                    color: "#ff22e0ff"
                    opacity: index === 0 ? 1 - dots.v : index === 1 ? dots.v : dots.v * 0.5
                }
            }
        }
    }
}
