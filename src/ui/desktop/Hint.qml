import QtQuick
import QuenMark

// The hint over the brain map while no panel is open. Pointer input passes through it.
Text {
    text: "Talk to ORVANE \u2014 say \"show my portfolio\", \"how are my trades\", \"defi engines\", \"system\"\u2026"
    textFormat: Text.PlainText
    color: Qt.rgba(OrvaneTheme.glowCyan.r, OrvaneTheme.glowCyan.g, OrvaneTheme.glowCyan.b, 0.2)
    font.family: OrvaneTheme.fontHint
    font.pixelSize: 11
}
