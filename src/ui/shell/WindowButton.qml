import QtQuick

// One button of the window bar: 44 x 34, a 16 px icon, an ink splash of radius 18 when pressed.
Item {
    id: button
    property color iconColour: "white"
    default property alias icon: iconBox.data
    signal clicked()

    width: 44
    height: 34

    Rectangle {
        id: splash
        anchors.centerIn: parent
        width: 36
        height: 36
        radius: 18
        color: button.iconColour
        opacity: area.pressed ? 0.18 : (area.containsMouse ? 0.08 : 0)
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }

    Item {
        id: iconBox
        anchors.centerIn: parent
        width: 16
        height: 16
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
