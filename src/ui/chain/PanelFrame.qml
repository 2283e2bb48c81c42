import QtQuick
import QuenMark

// The frame of a feed panel, fed from the frame part of the panel's view map.
ChainFrame {
    property var frameView: ({})

    loading: frameView.loading === true
    hasDocument: frameView.hasDocument === true
    ok: frameView.ok === true
    lastOk: frameView.lastOk ? frameView.lastOk : null
    error: frameView.error ? frameView.error : ""
}
