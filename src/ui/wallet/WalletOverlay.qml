import QtQuick
import QuenMark

// One of the panel's overlays (the prompt, a dialog), built from its file (`file`, with
// `properties`) when it is first wanted and kept after that: a start loads and makes none of them.
Loader {
    property bool wanted: false
    property url file
    property var properties: ({})

    // Above every sheet: what a sheet asks is answered over it.
    z: 30

    function build() {
        if (wanted && !item)
            setSource(file, properties)
    }
    onWantedChanged: build()
    Component.onCompleted: build()
}
