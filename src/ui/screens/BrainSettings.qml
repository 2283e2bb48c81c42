import QtQuick
import QuenMark

// The brain screen's settings drawer (`_Settings`), 240 pixels wide along the right edge: three
// switches for what is drawn, two sliders for the look of nodes and edges, four sliders for the
// layout's forces (released, they re-run the layout) and RECALCULATE. It writes the screen's
// settings in place and is built afresh at every opening, so each row starts from its setting.
Rectangle {
    id: drawer
    objectName: "brainSettings"

    required property BrainScreenState brain
    signal closed()

    readonly property color cyan: "#ff22e0ff"

    width: 240
    color: "#f5050a15"
    border.width: 1
    border.color: Qt.rgba(cyan.r, cyan.g, cyan.b, 0.14)

    // The drawer takes its own taps: only the layer around it closes it.
    MouseArea { anchors.fill: parent }

    Item {
        id: title
        width: parent.width
        height: 44
        Text {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "SETTINGS"
            textFormat: Text.PlainText
            color: drawer.cyan
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 10
            font.weight: Font.Bold
            font.letterSpacing: 2.4
        }
        TapScale {
            objectName: "brainSettingsClose"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            onTapped: drawer.closed()
            HudIcon { anchors.centerIn: parent; width: 15; height: 15; name: "close"; color: Qt.rgba(1, 1, 1, 0.6) }
        }
    }

    Flickable {
        anchors.top: title.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: rows.height + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: rows
            x: 16
            width: drawer.width - 32
            spacing: 4

            SS { text: "DISPLAY" }
            ST {
                objectName: "brainSettingLabels"
                text: "Labels"
                value: drawer.brain.labels
                onChanged: (on) => drawer.brain.labels = on
            }
            ST {
                objectName: "brainSettingRing"
                text: "Circle ring"
                value: drawer.brain.ring
                onChanged: (on) => drawer.brain.ring = on
            }
            ST {
                objectName: "brainSettingPulses"
                text: "Live pulses"
                value: drawer.brain.pulses
                onChanged: (on) => drawer.brain.pulses = on
            }

            SS { text: "NODE SIZE" }
            SL {
                objectName: "brainSettingNodeSize"
                value: drawer.brain.nodeSize
                from: 0.4
                to: 2.2
                onMoved: (v) => drawer.brain.nodeSize = v
            }
            SS { text: "LINK THICKNESS" }
            SL {
                objectName: "brainSettingLinkThickness"
                value: drawer.brain.linkThickness
                from: 0.1
                to: 1
                onMoved: (v) => drawer.brain.linkThickness = v
            }

            SS { text: "FORCES" }
            SLabel { text: "Central force" }
            SL {
                objectName: "brainSettingCentralForce"
                value: drawer.brain.centralForce
                from: 0.003
                to: 0.06
                onMoved: (v) => drawer.brain.centralForce = v
                onReleased: drawer.brain.recalculate()
            }
            SLabel { text: "Repulsion force" }
            SL {
                objectName: "brainSettingRepulsion"
                value: drawer.brain.repulsion
                from: 500
                to: 9000
                onMoved: (v) => drawer.brain.repulsion = v
                onReleased: drawer.brain.recalculate()
            }
            SLabel { text: "Link force" }
            SL {
                objectName: "brainSettingLinkForce"
                value: drawer.brain.linkForce
                from: 0.02
                to: 0.3
                onMoved: (v) => drawer.brain.linkForce = v
                onReleased: drawer.brain.recalculate()
            }
            SLabel { text: "Link distance" }
            SL {
                objectName: "brainSettingLinkDistance"
                value: drawer.brain.linkDistance
                from: 25
                to: 160
                onMoved: (v) => drawer.brain.linkDistance = v
                onReleased: drawer.brain.recalculate()
            }

            Item { width: 1; height: 12 }
            TapScale {
                objectName: "brainRecalculate"
                width: rows.width
                height: 34
                onTapped: drawer.brain.recalculate()
                Rectangle {
                    anchors.fill: parent
                    radius: 5
                    color: Qt.rgba(drawer.cyan.r, drawer.cyan.g, drawer.cyan.b, 0.1)
                    border.width: 1
                    border.color: Qt.rgba(drawer.cyan.r, drawer.cyan.g, drawer.cyan.b, 0.4)
                    Text {
                        anchors.centerIn: parent
                        text: "RECALCULATE"
                        textFormat: Text.PlainText
                        color: drawer.cyan
                        font.family: OrvaneTheme.fontTitle
                        font.pixelSize: 9
                        font.weight: Font.Bold
                        font.letterSpacing: 1.6
                    }
                }
            }
        }
    }

    // A section heading in small spaced capitals (`_SS`).
    component SS: Text {
        topPadding: 14
        bottomPadding: 4
        textFormat: Text.PlainText
        color: Qt.rgba(0.133, 0.878, 1, 0.7)
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 8
        font.letterSpacing: 1.8
    }

    // A small label above a force slider (`_SLabel`).
    component SLabel: Text {
        topPadding: 4
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.5)
        font.family: OrvaneTheme.fontBody
        font.pixelSize: 12
    }

    // A switch row (`_ST`): its text and a switch that keeps its own copy of the value.
    component ST: Item {
        id: row
        property string text
        property bool value
        // The row's own copy, taken when the row is made.
        property bool own: false
        signal changed(bool on)
        Component.onCompleted: own = value
        width: parent ? parent.width : 208
        height: 32
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: row.text
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.75)
            font.family: OrvaneTheme.fontBody
            font.pixelSize: 14
        }
        Rectangle {
            objectName: row.objectName ? row.objectName + "Switch" : ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 20
            radius: 10
            color: row.own ? Qt.rgba(0.133, 0.878, 1, 0.35) : Qt.rgba(1, 1, 1, 0.12)
            Rectangle {
                x: row.own ? parent.width - width - 3 : 3
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                radius: 7
                color: row.own ? "#ff22e0ff" : Qt.rgba(1, 1, 1, 0.38)
            }
        }
        MouseArea {
            objectName: row.objectName ? row.objectName + "Area" : ""
            anchors.fill: parent
            onClicked: {
                row.own = !row.own
                row.changed(row.own)
            }
        }
    }

    // A continuous slider row (`_SL`): it keeps its own copy of the value and shows it clamped
    // into the range; moved() while dragged, released() when let go.
    component SL: Item {
        id: slider
        property real value
        property real from: 0
        property real to: 1
        property real own: 0
        signal moved(real value)
        signal released()
        Component.onCompleted: own = value
        readonly property real shown: Math.max(from, Math.min(to, own))
        readonly property real fraction: to > from ? (shown - from) / (to - from) : 0
        width: parent ? parent.width : 208
        height: 26

        Rectangle {
            id: track
            x: 7
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 14
            height: 3
            radius: 1.5
            color: Qt.rgba(1, 1, 1, 0.12)
            Rectangle {
                width: slider.fraction * parent.width
                height: parent.height
                radius: 1.5
                color: Qt.rgba(0.133, 0.878, 1, 0.6)
            }
        }
        Rectangle {
            objectName: slider.objectName ? slider.objectName + "Knob" : ""
            x: track.x + slider.fraction * track.width - width / 2
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            radius: 7
            color: "#ff22e0ff"
        }
        MouseArea {
            objectName: slider.objectName ? slider.objectName + "Area" : ""
            anchors.fill: parent
            preventStealing: true
            function take(x) {
                const f = Math.max(0, Math.min(1, (x - track.x) / track.width))
                slider.own = slider.from + f * (slider.to - slider.from)
                slider.moved(slider.own)
            }
            onPressed: (mouse) => take(mouse.x)
            onPositionChanged: (mouse) => take(mouse.x)
            onReleased: slider.released()
        }
    }
}
