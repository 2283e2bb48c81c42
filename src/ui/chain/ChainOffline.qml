import QtQuick
import QuenMark

// The unreachable-chain card: a red hero with the OFFLINE badge, what it means, and the last
// error when there is one.
Column {
    id: offline

    property string error

    spacing: 10

    ChainHero {
        objectName: "chainOfflineHero"
        width: parent.width
        color: OrvaneTheme.chain.bad
        title: "QUEN MARK"
        subtitle: "the chain is unreachable"
        trailing: ChainBadge {
            objectName: "chainOfflineBadge"
            text: "OFFLINE"
            color: OrvaneTheme.chain.bad
        }
    }

    Text {
        objectName: "chainOfflineLine"
        width: parent.width
        topPadding: 2
        text: "Not directly and not through the VPS. Is the node still running?"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Qt.rgba(1, 1, 1, 0.5)
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }

    Text {
        objectName: "chainOfflineError"
        visible: offline.error !== ""
        width: parent.width
        text: offline.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: OrvaneTheme.chain.dimmer
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 8
    }
}
