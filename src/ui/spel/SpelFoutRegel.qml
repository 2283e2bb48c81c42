import QtQuick
import QuenMark

// The amber error line of a game dialog: shown once a refusal is set.
Text {
    objectName: "spelVraagFout"
    visible: text !== ""
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: OrvaneTheme.attention
    font.family: OrvaneTheme.fontMono
    font.pixelSize: 11
}
