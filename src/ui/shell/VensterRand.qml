import QtQuick
import QuenMark

// The frameless window's own bar (the system title bar is hidden): a drag area and the minimise,
// maximise and close buttons, with the child view filling the rest of the window below it.
Item {
    id: rand
    objectName: "vensterRand"

    // The child view; give it `anchors.fill: parent`.
    default property alias content: body.data
    readonly property alias controls: windowControls

    WindowControls {
        id: windowControls
        objectName: "windowControls"
        window: rand.Window.window
    }

    Rectangle {
        id: bar
        objectName: "windowBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 34
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#ff07101f" }
            GradientStop { position: 1.0; color: "#ff030812" }
        }

        Rectangle {
            objectName: "windowBarLine"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.18)
        }

        Row {
            anchors.fill: parent

            // Invisible but takes the pointer: press and move drags the window, a double click
            // toggles maximised like the maximise button.
            Rectangle {
                id: dragArea
                objectName: "windowDragArea"
                width: parent.width - buttons.width
                height: parent.height
                color: "#01000000"

                MouseArea {
                    anchors.fill: parent
                    property point pressedAt
                    property bool moving: false
                    onPressed: (mouse) => { pressedAt = Qt.point(mouse.x, mouse.y); moving = false }
                    onPositionChanged: (mouse) => {
                        if (!pressed || moving)
                            return
                        if (Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) >= 3) {
                            moving = true
                            windowControls.startMove()
                        }
                    }
                    onDoubleClicked: windowControls.toggleMaximise()
                }
            }

            Row {
                id: buttons

                WindowButton {
                    objectName: "minimiseButton"
                    iconColour: Qt.rgba(1, 1, 1, 0.7)
                    onClicked: windowControls.minimise()
                    Rectangle {
                        anchors.centerIn: parent
                        width: 12; height: 2
                        color: Qt.rgba(1, 1, 1, 0.7)
                    }
                }

                WindowButton {
                    objectName: "maximiseButton"
                    iconColour: Qt.rgba(1, 1, 1, 0.7)
                    onClicked: windowControls.toggleMaximise()
                    Rectangle {
                        anchors.centerIn: parent
                        width: 11; height: 11
                        color: "transparent"
                        border.width: 1.5
                        border.color: Qt.rgba(1, 1, 1, 0.7)
                    }
                }

                WindowButton {
                    objectName: "closeButton"
                    iconColour: OrvaneTheme.error
                    onClicked: windowControls.close()
                    Repeater {
                        model: [45, -45]
                        Rectangle {
                            required property int modelData
                            anchors.centerIn: parent
                            width: 15; height: 2
                            rotation: modelData
                            color: OrvaneTheme.error
                        }
                    }
                }
            }
        }
    }

    Item {
        id: body
        objectName: "windowBody"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
    }
}
