import QtQuick
import QuenMark

// A paragraph of explanation: small monospaced type, white at 60 %.
Text {
    property string tekst

    text: tekst
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    lineHeight: 1.4
    color: Qt.rgba(1, 1, 1, 0.6)
    font.family: OrvaneTheme.fontMono
    font.pixelSize: 10
}
