import QtQuick
import QuenMark

// The frame of every chain feed panel. It takes the feed's plain state: while loading only the
// waveform; with no document ever (no good poll) the unreachable-chain card in place of the
// content; otherwise the lost-contact line when stale, the content, and a gap of 12.
Column {
    id: frame

    property bool loading: false
    property bool hasDocument: false
    property bool ok: false
    property var lastOk: null
    property string error

    default property alias content: contentColumn.data
    readonly property int mode: ChainFormat.frameMode(loading, hasDocument)

    Item {
        objectName: "chainFrameLoading"
        visible: frame.mode === ChainFormat.Loading
        width: parent.width
        height: wave.height + 60

        Waveform {
            id: wave
            objectName: "chainFrameWaveform"
            anchors.centerIn: parent
            color: OrvaneTheme.chain.accent
            barCount: 24
            height: 30
        }
    }

    ChainOffline {
        objectName: "chainFrameOffline"
        visible: frame.mode === ChainFormat.Offline
        width: parent.width
        error: frame.error
    }

    Column {
        objectName: "chainFrameContent"
        visible: frame.mode === ChainFormat.Content
        width: parent.width

        ChainStaleNotice {
            objectName: "chainStaleNotice"
            width: parent.width
            ok: frame.ok
            lastOk: frame.lastOk
        }

        Column {
            id: contentColumn
            width: parent.width
        }

        Item {
            width: parent.width
            height: 12
        }
    }
}
