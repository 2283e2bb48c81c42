import QtQuick
import QuenMark

// Shown in the section area while the wallet is unlocked and the root notifier connects: the
// name, a ring that grows and fades over each 2.4 s with a waveform, the start-up step of the
// moment (by the clock, not by real progress) and an endless progress bar.
Item {
    id: boot
    objectName: "bootView"

    // The clock t in [0, 1). Tests hold it still with animated: false.
    property alias t: clock.t
    property bool animated: true
    readonly property alias model: clock

    readonly property color faintCyan: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.45)

    BootViewModel { id: clock }

    // The ring and the step line follow t, stepped with the other slow HUD animations; it stands
    // still while the window is minimised or covered, and starts from step 0 at each showing.
    SteppedPhase {
        id: turn
        period: 2400
        running: boot.animated
    }
    Binding {
        target: clock
        property: "t"
        value: turn.phase
        when: boot.animated
    }

    Column {
        anchors.centerIn: parent

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            Rectangle {
                objectName: "bootRing"
                anchors.centerIn: parent
                width: 60 + 50 * clock.t
                height: width
                radius: width / 2
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, (1 - clock.t) * 0.4)
            }
            Waveform {
                anchors.centerIn: parent
                barCount: 16
                height: 40
                color: OrvaneTheme.accent
                animated: boot.animated && boot.visible
            }
        }

        Item { width: 1; height: 28 }

        GlowText {
            objectName: "bootTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "QUEN MARK"
            fontSize: 26
            weight: Font.Black
            letterSpacing: 9
            color: OrvaneTheme.accent
        }

        Item { width: 1; height: 6 }

        Text {
            objectName: "bootSub"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "ORVANE"
            color: boot.faintCyan
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 9
            font.letterSpacing: 5
        }

        Item { width: 1; height: 26 }

        Text {
            objectName: "bootStep"
            anchors.horizontalCenter: parent.horizontalCenter
            text: clock.stepLine
            color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.5)
            font.family: OrvaneTheme.fontHint
            font.pixelSize: 10
            font.letterSpacing: 1
        }

        Item { width: 1; height: 18 }

        Rectangle {
            objectName: "bootProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 220
            height: 2
            radius: 2
            clip: true
            color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.12)
            Rectangle {
                id: runner
                width: 70
                height: 2
                radius: 2
                color: OrvaneTheme.accent
                // A sweep of 240 px a second would show its steps at the stepped rate, so it runs
                // on every frame, but only while the ring's clock ticks (shown, in a window that is
                // neither minimised nor covered); the view stands only while a connect runs.
                NumberAnimation on x {
                    from: -70
                    to: 220
                    duration: 1200
                    loops: Animation.Infinite
                    running: turn.ticking
                }
            }
        }
    }
}
