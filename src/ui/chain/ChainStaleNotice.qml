import QtQuick
import QuenMark

// The lost-contact line above a stale panel's content, or nothing (the line's text and when it
// shows are decided by ChainFormat.staleLine).
Text {
    id: notice

    property bool ok: true
    property var lastOk: null

    text: ChainFormat.staleLine(ok, lastOk)
    visible: text !== ""
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    bottomPadding: 10
    color: OrvaneTheme.chain.bad
    font.family: OrvaneTheme.fontMono
    font.pixelSize: 9
}
