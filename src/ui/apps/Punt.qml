import QtQuick
import QuenMark

// A point: the icon in the colour, then the text beside it, both aligned at the top.
Item {
    id: point

    property string tekst
    property color kleur: OrvaneTheme.accent
    property string icoon: "circle"
    property color tekstKleur: Qt.rgba(1, 1, 1, 0.6)

    implicitHeight: Math.max(14, pointText.implicitHeight) + 4

    HudIcon {
        y: 1
        width: 13
        height: 13
        name: point.icoon
        color: point.kleur
    }

    Text {
        id: pointText
        objectName: point.objectName ? point.objectName + "Text" : ""
        x: 22
        width: point.width - 22
        text: point.tekst
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.55
        color: point.tekstKleur
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }
}
