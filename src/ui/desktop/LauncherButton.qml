import QtQuick
import QtQuick.Window
import QuenMark

// One button of the launcher bar. A fixed button is drawn in its colour; a panel button in its
// accent while the panel is open and dimmed without a box while it is closed. The tooltip shows
// after the pointer has rested 300 ms on the button.
TapScale {
    id: button

    property string icon
    property color colour: OrvaneTheme.accent
    property string tip
    property bool panel: false
    property bool open: false
    readonly property bool tipShown: tipTimer.shown

    width: 34
    height: 34

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: !button.panel ? Qt.rgba(button.colour.r, button.colour.g, button.colour.b, 0.10)
             : button.open ? Qt.rgba(button.colour.r, button.colour.g, button.colour.b, 41 / 255) : "transparent"
        border.width: !button.panel || button.open ? 1 : 0
        border.color: !button.panel ? Qt.rgba(button.colour.r, button.colour.g, button.colour.b, 0.35)
                    : Qt.rgba(button.colour.r, button.colour.g, button.colour.b, 140 / 255)
    }
    HudIcon {
        objectName: button.objectName + "Icon"
        anchors.centerIn: parent
        width: 15
        height: 15
        name: button.icon
        color: !button.panel || button.open ? button.colour
             : Qt.rgba(button.colour.r, button.colour.g, button.colour.b, 115 / 255)
    }

    HoverHandler {
        id: hover
        onHoveredChanged: {
            if (hovered) {
                tipTimer.restart()
            } else {
                tipTimer.stop()
                tipTimer.shown = false
            }
        }
    }
    Timer {
        id: tipTimer
        property bool shown: false
        interval: 300
        onTriggered: shown = true
    }

    Rectangle {
        objectName: button.objectName + "Tip"
        visible: tipTimer.shown
        x: button.width + 10
        y: (button.height - height) / 2
        z: 100
        width: tipText.implicitWidth + 16
        height: tipText.implicitHeight + 10
        radius: 6
        color: "#f0050b18"
        border.width: 1
        border.color: button.panel ? Qt.rgba(button.colour.r, button.colour.g, button.colour.b, 128 / 255)
                                   : Qt.rgba(button.colour.r, button.colour.g, button.colour.b, 0.5)
        Text {
            id: tipText
            anchors.centerIn: parent
            text: button.tip
            textFormat: Text.PlainText
            color: "white"
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 9
            font.letterSpacing: 1
        }
    }
}
