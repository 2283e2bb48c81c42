import QtQuick
import QuenMark

// The raised, pulsing middle button of the bottom bar: a disc with the globe, or the brain while
// the WORLD section shows its brain screen, and the label under it. One pulse lasts 2600 ms,
// stepped with the other repeating HUD animations.
Item {
    id: button
    objectName: "middenNavButton"

    property bool active: false
    // The pulse t in [0, 1). Tests hold it still with animated: false.
    property real t: pulse.phase
    property bool animated: true
    signal tapped()

    readonly property bool brain: WereldToontBrein.value
    readonly property real s: (Math.sin(2 * Math.PI * t) + 1) / 2

    width: 60
    height: 62
    // The column is drawn 12 px higher than the slot.
    readonly property real lift: 12

    SteppedPhase {
        id: pulse
        period: 2600
        running: button.animated
    }

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        y: (button.height - height) / 2 - button.lift
        spacing: 2

        Item {
            width: 50
            height: 50
            anchors.horizontalCenter: parent.horizontalCenter

            RectGlow {
                anchors.fill: disc
                glowRadius: 11
                cornerRadius: 25
                color: Qt.rgba(OrvaneTheme.violet.r, OrvaneTheme.violet.g, OrvaneTheme.violet.b, 0.22)
            }
            // The pulse fades the glow's one picture instead of making a new one per step.
            RectGlow {
                anchors.fill: disc
                glowRadius: 8
                cornerRadius: 25
                color: OrvaneTheme.accent
                opacity: (button.active ? 0.5 : 0.28) + 0.2 * button.s
            }
            Rectangle {
                id: disc
                objectName: "middenDisc"
                anchors.fill: parent
                radius: 25
                gradient: Gradient {
                    GradientStop { position: 0; color: "#ff0a1a33" }
                    GradientStop { position: 1; color: "#ff030a18" }
                }
                border.width: 1.4
                border.color: {
                    const c = button.active ? OrvaneTheme.accent : OrvaneTheme.lavender
                    return Qt.rgba(c.r, c.g, c.b, 0.5 + 0.4 * button.s)
                }
            }
            MiniWereldPainter {
                objectName: "middenGlobe"
                anchors.fill: parent
                visible: !button.brain
                t: button.t
                active: button.active
            }
            MiniBrainPainter {
                objectName: "middenBrain"
                anchors.fill: parent
                visible: button.brain
                t: button.t
                active: button.active
            }
        }

        Text {
            objectName: "middenLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: button.brain ? "BRAIN" : "WORLD"
            color: button.active ? OrvaneTheme.accent : Qt.rgba(1, 1, 1, 0.38)
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 7
            font.letterSpacing: 1
            font.weight: button.active ? Font.Bold : Font.Normal
        }
    }

    MouseArea {
        objectName: "middenArea"
        x: column.x
        y: column.y
        width: column.width
        height: column.height
        onClicked: button.tapped()
    }
}
