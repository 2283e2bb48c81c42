import QtQuick
import QuenMark

// A small rounded label in a colour: filled when chosen, outlined otherwise; a tap runs clicked().
// `ink` gives the label another colour (the games' chosen chips read white on their fill); a chip
// that is not enabled is drawn faint and ignores taps.
Item {
    id: chip
    property string text
    property color color: OrvaneTheme.accent
    property color ink: color
    property bool filled: false
    property real fillAlpha: filled ? 0.22 : 0.06
    property bool mono: false
    signal clicked()

    readonly property color shownColor: enabled ? color : OrvaneTheme.wallet.faint

    implicitWidth: label.implicitWidth + 24
    implicitHeight: 30

    Rectangle {
        anchors.fill: parent
        radius: 15
        color: Qt.rgba(chip.shownColor.r, chip.shownColor.g, chip.shownColor.b, chip.fillAlpha)
        border.width: 1
        border.color: Qt.rgba(chip.shownColor.r, chip.shownColor.g, chip.shownColor.b, chip.filled ? 0.8 : 0.3)
    }
    Text {
        id: label
        objectName: chip.objectName ? chip.objectName + "Text" : ""
        anchors.centerIn: parent
        text: chip.text
        textFormat: Text.PlainText
        color: chip.enabled ? chip.ink : OrvaneTheme.wallet.faint
        font.family: chip.mono ? OrvaneTheme.fontMono : OrvaneTheme.fontTitle
        font.weight: chip.mono ? Font.Normal : Font.Bold
        font.pixelSize: chip.mono ? 10 : 9
        font.letterSpacing: chip.mono ? 0 : 1.0
    }
    MouseArea {
        anchors.fill: parent
        enabled: chip.enabled
        onClicked: chip.clicked()
    }
}
