import QtQuick
import QuenMark

// The composer under the open conversation. Not recording: the message field (1 to 5 lines; Enter
// makes a new line), the attach and microphone controls while the field holds only blanks (dimmed
// and inert while busy), and the send control (an hourglass while busy, a green lock otherwise).
// Recording (the recorder holds a start time): a red dot, the length against 30 s with its bar,
// and the green stop-and-send control; there is no cancel, and busy is not consulted.
Rectangle {
    id: composer
    property string text
    property string hint
    property bool busy: false
    // Whether the field holds only blanks (the chat screen's model decides).
    property bool empty: true
    // The VoiceRecorder.
    property QtObject recorder: null
    signal edited(string text)
    signal sendTapped()
    signal recordTapped()
    signal stopAndSendTapped()
    signal attachTapped()

    readonly property bool recording: recorder !== null && recorder.recording
    readonly property real lineHeight: 17

    implicitWidth: 320
    implicitHeight: recording ? 46 : Math.max(40, Math.min(5, Math.max(1, field.lineCount)) * lineHeight + 16)
    radius: 9
    color: recording ? Qt.rgba(OrvaneTheme.error.r, OrvaneTheme.error.g, OrvaneTheme.error.b, 0.08) : "#66060b17"
    border.width: 1
    border.color: recording ? Qt.rgba(OrvaneTheme.error.r, OrvaneTheme.error.g, OrvaneTheme.error.b, 0.4)
                            : OrvaneTheme.wallet.hairline

    // ---- _normal
    Item {
        id: normal
        objectName: "composerNormal"
        anchors.fill: parent
        visible: !composer.recording

        Flickable {
            id: fieldView
            x: 11
            y: 8
            width: parent.width - 11 - controls.width - 12
            height: parent.height - 16
            contentWidth: width
            contentHeight: field.contentHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            function follow(r) {
                if (contentY > r.y)
                    contentY = r.y
                else if (contentY + height < r.y + r.height)
                    contentY = r.y + r.height - height
            }
            TextEdit {
                id: field
                objectName: "composerField"
                width: fieldView.width
                text: composer.text
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                color: "white"
                selectionColor: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.4)
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 12
                onTextChanged: if (text !== composer.text) composer.edited(text)
                onCursorRectangleChanged: fieldView.follow(cursorRectangle)
            }
            Text {
                objectName: "composerHint"
                width: fieldView.width
                visible: field.text === ""
                text: composer.hint
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: OrvaneTheme.wallet.faint
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 12
            }
        }

        Row {
            id: controls
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            spacing: 2

            Repeater {
                model: composer.empty ? [{ key: "attach", icon: "attach" }, { key: "record", icon: "mic" }] : []
                Item {
                    objectName: modelData.key === "attach" ? "composerAttach" : "composerRecord"
                    width: 30
                    height: 32
                    opacity: composer.busy ? 0.35 : 1
                    WalletIcon {
                        anchors.centerIn: parent
                        width: 17
                        height: 17
                        name: modelData.icon
                        color: OrvaneTheme.wallet.text
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !composer.busy
                        onClicked: modelData.key === "attach" ? composer.attachTapped() : composer.recordTapped()
                    }
                }
            }
            Rectangle {
                objectName: "composerSend"
                width: 32
                height: 32
                radius: 7
                color: composer.busy ? Qt.rgba(1, 1, 1, 0.08)
                                     : Qt.rgba(OrvaneTheme.healthy.r, OrvaneTheme.healthy.g, OrvaneTheme.healthy.b, 0.16)
                WalletIcon {
                    objectName: "composerSendIcon"
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    name: composer.busy ? "hourglass" : "lock"
                    color: composer.busy ? OrvaneTheme.wallet.dim : OrvaneTheme.healthy
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !composer.busy
                    onClicked: composer.sendTapped()
                }
            }
        }
    }

    // ---- _whileRecording
    Item {
        objectName: "composerRecording"
        anchors.fill: parent
        visible: composer.recording

        Rectangle {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: OrvaneTheme.error
        }
        Column {
            x: 34
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 34 - 32 - 20
            spacing: 5
            Text {
                objectName: "composerLength"
                text: composer.recorder ? ChatLook.length(composer.recorder.seconds) + " / 30s" : ""
                textFormat: Text.PlainText
                color: "white"
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 11
            }
            Rectangle {
                width: parent.width
                height: 2
                color: Qt.rgba(1, 1, 1, 0.1)
                Rectangle {
                    objectName: "composerLengthBar"
                    width: parent.width * (composer.recorder ? composer.recorder.used : 0)
                    height: 2
                    color: OrvaneTheme.error
                }
            }
        }
        Rectangle {
            objectName: "composerStopSend"
            anchors.right: parent.right
            anchors.rightMargin: 7
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            radius: 7
            color: Qt.rgba(OrvaneTheme.healthy.r, OrvaneTheme.healthy.g, OrvaneTheme.healthy.b, 0.16)
            WalletIcon {
                anchors.centerIn: parent
                width: 16
                height: 16
                name: "send"
                color: OrvaneTheme.healthy
            }
            MouseArea {
                anchors.fill: parent
                onClicked: composer.stopAndSendTapped()
            }
        }
    }
}
