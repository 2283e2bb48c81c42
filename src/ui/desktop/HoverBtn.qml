import QtQuick
import QuenMark

// A window button of the desktop top bar: 46 × 54 with a 16 px icon, white at 38 % at rest and in
// `hoverColor` on a 15 % fill of it while the pointer is over it.
Item {
    id: button

    property string hoverIcon
    property color hoverColor: "white"
    signal tap()
    readonly property bool hovered: area.containsMouse

    width: 46
    height: 54

    Rectangle {
        anchors.fill: parent
        color: button.hovered ? Qt.rgba(button.hoverColor.r, button.hoverColor.g, button.hoverColor.b, 0.15) : "transparent"
    }
    HudIcon {
        anchors.centerIn: parent
        width: 16
        height: 16
        name: button.hoverIcon
        color: button.hovered ? button.hoverColor : Qt.rgba(1, 1, 1, 0.38)
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.tap()
    }
}
