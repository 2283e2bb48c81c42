import QtQuick
import QuenMark

// The bottom bar: five equal slots; WORLD's is the raised middle button, the others an icon over
// a label. A tap calls the shell's switch with the slot's index.
Item {
    id: nav
    objectName: "bottomNav"

    required property ShellModel shell
    readonly property real slotWidth: width / Math.max(1, shell.labels.length)

    height: 62

    // The dark shadow cast upwards (4 px up, blur 16). It never scales: nearest sampling.
    RectGlow {
        anchors.fill: plate
        anchors.topMargin: -4
        glowRadius: 8
        color: "#aa000000"
        smooth: false
    }

    Rectangle {
        id: plate
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#ff071226" }
            GradientStop { position: 1; color: "#ff02060f" }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 1
            color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.15)
        }
    }

    Repeater {
        model: nav.shell.labels
        Item {
            id: slot
            objectName: "navSlot" + index
            required property int index
            required property string modelData
            readonly property bool selected: index === nav.shell.tab
            x: index * nav.slotWidth
            width: nav.slotWidth
            height: nav.height

            Loader {
                active: slot.modelData === "WORLD"
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: Component {
                    MiddenNavButton {
                        active: slot.selected
                        onTapped: nav.shell.middleTap(slot.index)
                    }
                }
            }

            Column {
                visible: slot.modelData !== "WORLD"
                anchors.centerIn: parent
                spacing: 3

                Item {
                    id: iconBox
                    objectName: "navIconBox" + slot.index
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 38
                    height: 28
                    scale: slot.selected ? 1.18 : 1.0
                    Behavior on scale {
                        NumberAnimation { duration: 280; easing.type: Easing.OutBack; easing.overshoot: 1.2 }
                    }

                    RectGlow {
                        visible: slot.selected
                        anchors.fill: box
                        glowRadius: 6
                        cornerRadius: 9
                        color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.18)
                    }
                    Rectangle {
                        id: box
                        anchors.fill: parent
                        visible: slot.selected
                        radius: 9
                        border.width: 1
                        border.color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.35)
                        gradient: Gradient {
                            GradientStop { position: 0; color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.16) }
                            GradientStop { position: 1; color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.03) }
                        }
                    }
                    HudIcon {
                        id: icon
                        objectName: "navIcon" + slot.index
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        name: nav.shell.icons[slot.index]
                        color: slot.selected ? OrvaneTheme.accent : Qt.rgba(1, 1, 1, 0.24)
                        Behavior on color { ColorAnimation { duration: 280 } }
                    }
                    // The glow of the selected icon (the effects' Glow, radius 6, painted).
                    IconGlow {
                        objectName: "navIconGlow" + slot.index
                        visible: slot.selected
                        anchors.fill: icon
                        anchors.margins: -glowRadius
                        name: icon.name
                        color: icon.color
                        glowRadius: 6
                        glowColor: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.6)
                    }
                }

                Text {
                    objectName: "navLabel" + slot.index
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: slot.modelData
                    color: slot.selected ? OrvaneTheme.accent : Qt.rgba(1, 1, 1, 0.24)
                    Behavior on color { ColorAnimation { duration: 280 } }
                    font.family: OrvaneTheme.fontTitle
                    font.pixelSize: 7
                    font.letterSpacing: 1
                    font.weight: slot.selected ? Font.Bold : Font.Normal
                }
            }

            MouseArea {
                visible: slot.modelData !== "WORLD"
                anchors.fill: parent
                onClicked: nav.shell.onTab(slot.index)
            }
        }
    }
}
