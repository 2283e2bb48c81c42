import QtQuick
import QtQuick.Layouts
import QuenMark

// The status bar: whether the server answers, the route (Tor seen on this machine or open), the
// goals done and the server's uptime.
Rectangle {
    id: bar
    objectName: "statusbar"

    required property ShellBarsModel bars
    readonly property color faintCyan: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.45)
    readonly property color dotColour: bars.connected ? OrvaneTheme.healthy : OrvaneTheme.error

    height: 22
    color: Qt.rgba(0, 0, 0, 0.2)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 0

        Item {
            Layout.preferredWidth: 5
            Layout.preferredHeight: 5
            RectGlow {
                anchors.fill: onlineDot
                glowRadius: 3
                cornerRadius: 3
                color: Qt.rgba(bar.dotColour.r, bar.dotColour.g, bar.dotColour.b, 0.6)
            }
            Rectangle {
                id: onlineDot
                objectName: "statusDotSmall"
                anchors.fill: parent
                radius: 2.5
                color: bar.dotColour
            }
        }
        Item { Layout.preferredWidth: 6 }
        Text {
            objectName: "statusOnline"
            text: bar.bars.connected ? "ONLINE" : "OFFLINE"
            color: bar.dotColour
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 7
            font.weight: Font.Bold
            font.letterSpacing: 2
        }
        Rectangle {
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.preferredWidth: 2
            Layout.preferredHeight: 2
            radius: 1
            color: bar.faintCyan
        }
        Text {
            objectName: "statusRoute"
            text: bar.bars.tor ? "TOR" : "OPEN"
            color: bar.bars.tor ? OrvaneTheme.violet
                                : Qt.rgba(OrvaneTheme.attention.r, OrvaneTheme.attention.g, OrvaneTheme.attention.b, 0.75)
            font.family: OrvaneTheme.fontHint
            font.pixelSize: 9
        }
        Rectangle {
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.preferredWidth: 2
            Layout.preferredHeight: 2
            radius: 1
            color: bar.faintCyan
        }
        Text {
            objectName: "statusGoals"
            text: bar.bars.goalsText
            color: bar.faintCyan
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 7
            font.letterSpacing: 1
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "statusUptime"
            text: bar.bars.uptimeText
            color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.3)
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 7
            font.letterSpacing: 1
        }
    }
}
