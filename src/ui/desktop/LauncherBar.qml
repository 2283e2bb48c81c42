import QtQuick
import QuenMark

// The desktop's launcher down the left edge: the world/brain switch, open all, close all and one
// button per panel, lit while that panel is open. A button shows its tooltip once the pointer has
// rested on it for 300 ms.
Rectangle {
    id: bar

    property var openIds: []
    property var panels: []
    property bool worldShown: false
    signal summon(string id)
    signal openAll()
    signal closeAll()
    signal toggleWorld()

    readonly property color faintCyan: OrvaneTheme.glowCyan

    width: 46
    color: "#cc030a16"

    Rectangle {
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: 1
        color: Qt.rgba(bar.faintCyan.r, bar.faintCyan.g, bar.faintCyan.b, 0.18)
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        boundsBehavior: Flickable.StopAtBounds
        // The tooltips reach past the bar; only a list too long for the window is cut.
        clip: contentHeight > height

        Column {
            id: column
            x: 6
            width: bar.width - 12
            topPadding: 6
            bottomPadding: 6
            spacing: 6

            LauncherButton {
                objectName: "launcherWorld"
                icon: bar.worldShown ? "brain" : "globe"
                colour: bar.worldShown ? OrvaneTheme.violet : OrvaneTheme.healthy
                tip: bar.worldShown ? "TERUG NAAR DE KENNISGRAAF" : "DE WERELDBOL"
                onTapped: bar.toggleWorld()
            }
            LauncherSeparator {}
            LauncherButton {
                objectName: "launcherOpenAll"
                icon: "grid"
                colour: OrvaneTheme.accent
                tip: "OPEN ALL \u00b7 GRID"
                onTapped: bar.openAll()
            }
            LauncherButton {
                objectName: "launcherCloseAll"
                icon: "clearAll"
                colour: OrvaneTheme.error
                tip: "CLOSE ALL"
                onTapped: bar.closeAll()
            }
            LauncherSeparator {}
            Repeater {
                model: bar.panels
                LauncherButton {
                    required property var modelData
                    objectName: "launcher-" + modelData.id
                    panel: true
                    open: bar.openIds.indexOf(modelData.id) >= 0
                    icon: modelData.icon
                    colour: modelData.accent
                    tip: modelData.title
                    onTapped: bar.summon(modelData.id)
                }
            }
        }
    }

    component LauncherSeparator: Item {
        width: column.width
        height: 1
        Rectangle {
            x: 2
            width: parent.width - 4
            height: 1
            color: Qt.rgba(bar.faintCyan.r, bar.faintCyan.g, bar.faintCyan.b, 0.18)
        }
    }
}
