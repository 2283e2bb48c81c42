import QtQuick
import QuenMark

// The speech overlay at the top of the desktop: the user's line ("YOU", cyan) and the assistant's
// ("ORVANE", lavender, after a small waveform). Each change of either line cross-fades the whole
// content over 380 ms, the new one sliding down into place. The lines come from outside (the
// agent, the chat, the phone): they are shown as plain text, at most 600 characters each.
Item {
    id: overlay

    property string speechUser
    property string speechReply
    readonly property string key: speechUser === "" && speechReply === "" ? "" : Qt.md5(speechUser) + "_" + Qt.md5(speechReply)

    height: current ? current.height : 0
    property Item current: null

    onKeyChanged: show()
    Component.onCompleted: show()

    function show() {
        const old = current
        current = key === "" ? null : content.createObject(overlay, { user: speechUser, reply: speechReply })
        if (current)
            current.enter()
        if (old)
            old.leave()
    }

    Component {
        id: content
        Column {
            id: column
            property string user
            property string reply
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            spacing: 8
            opacity: 0

            function enter() { enterAnim.start() }
            function leave() { leaveAnim.start() }

            ParallelAnimation {
                id: enterAnim
                NumberAnimation { target: column; property: "opacity"; from: 0; to: 1; duration: 380; easing.type: Easing.OutCubic }
                NumberAnimation { target: column; property: "y"; from: -0.18 * column.height; to: 0; duration: 380; easing.type: Easing.OutCubic }
            }
            SequentialAnimation {
                id: leaveAnim
                NumberAnimation { target: column; property: "opacity"; to: 0; duration: 380; easing.type: Easing.OutCubic }
                ScriptAction { script: column.destroy() }
            }

            SpeechLine {
                objectName: "speechUserLine"
                visible: column.user !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                caption: "YOU"
                colour: OrvaneTheme.accent
                line: column.user
                maxWidth: overlay.width
            }
            SpeechLine {
                objectName: "speechReplyLine"
                visible: column.reply !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                caption: "ORVANE"
                colour: OrvaneTheme.lavender
                line: column.reply
                wave: true
                maxWidth: overlay.width
            }
        }
    }
}
