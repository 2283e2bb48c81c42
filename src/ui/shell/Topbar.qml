import QtQuick
import QtQuick.Layouts
import QuenMark

// The top bar: the name, the own chain's block height and validators (or the CONNECTING waveform
// until the shell is built with a chain or a server to show), the notification bell and the
// server status dot.
Rectangle {
    id: bar
    objectName: "topbar"

    required property ShellBarsModel bars
    signal bellTapped()

    readonly property color faintCyan: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.45)

    height: 50
    gradient: Gradient {
        GradientStop { position: 0; color: "#ff071226" }
        GradientStop { position: 1; color: "#ff040a16" }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.15)
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 0

        Column {
            Layout.alignment: Qt.AlignVCenter
            spacing: 1
            GlowText {
                objectName: "topbarName"
                text: "QUEN MARK"
                fontSize: 14
                weight: Font.Black
                letterSpacing: 4
                color: OrvaneTheme.accent
            }
            Text {
                objectName: "topbarSub"
                text: "ORVANE"
                color: bar.faintCyan
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 7
                font.weight: Font.DemiBold
                font.letterSpacing: 3.5
            }
        }

        Rectangle {
            Layout.leftMargin: 11
            Layout.rightMargin: 11
            Layout.preferredWidth: 1
            Layout.preferredHeight: 20
            color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.2)
        }

        Row {
            objectName: "topbarFacts"
            visible: bar.bars.live
            spacing: 16
            Layout.alignment: Qt.AlignVCenter
            TopFact {
                objectName: "factBlock"
                label: "BLOCK"
                value: bar.bars.blockText
                colour: bar.bars.blockOk ? OrvaneTheme.violet : OrvaneTheme.error
            }
            TopFact {
                objectName: "factValidators"
                label: "VALIDATORS"
                value: bar.bars.validatorsText
                colour: bar.bars.validatorsAll ? OrvaneTheme.healthy : OrvaneTheme.attention
            }
        }

        Row {
            objectName: "topbarConnecting"
            visible: !bar.bars.live
            spacing: 8
            Layout.alignment: Qt.AlignVCenter
            Waveform {
                objectName: "topbarWaveform"
                anchors.verticalCenter: parent.verticalCenter
                barCount: 5
                height: 12
                color: bar.faintCyan
                animated: bar.visible && !bar.bars.live
            }
            Text {
                objectName: "topbarConnectingText"
                anchors.verticalCenter: parent.verticalCenter
                text: "CONNECTING"
                color: bar.faintCyan
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 8
                font.letterSpacing: 2
            }
        }

        Item { Layout.fillWidth: true }

        NotifBell {
            Layout.alignment: Qt.AlignVCenter
            bars: bar.bars
            onTapped: bar.bellTapped()
        }

        Item { Layout.preferredWidth: 12 }

        StatusDot {
            objectName: "topbarStatusDot"
            Layout.alignment: Qt.AlignVCenter
            on: bar.bars.connected
        }
    }
}
