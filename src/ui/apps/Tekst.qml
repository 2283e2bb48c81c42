import QtQuick
import QuenMark

// A paragraph in monospaced type; white at 60 % with line height 1.6 unless the row says otherwise.
Text {
    property string tekst
    property color kleur: Qt.rgba(1, 1, 1, 0.6)
    property int grootte: 10
    property real regel: 1.6

    text: tekst
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    lineHeight: regel
    color: kleur
    font.family: OrvaneTheme.fontMono
    font.pixelSize: grootte
}
