import QtQuick
import QuenMark

// The sliding tab bar of a section: equal tabs, a highlight that slides to the selected one in
// 240 ms. The owner keeps the index: a tap emits selectionClick (the haptic seam) and then
// select(i); the bar never changes `index` itself. Place it with the outer margins 12 left, top
// and right and 4 below (`outerMargins`).
Item {
    id: tabs

    property var labels: []
    property var icons: []
    property int index: 0
    property color accent: OrvaneTheme.accent

    signal select(int i)
    signal selectionClick()

    readonly property real innerMargin: 3
    readonly property real tabWidth: labels.length > 0 ? (width - 2 * innerMargin) / labels.length : 0
    readonly property alias highlight: highlight

    height: 46

    Rectangle {
        objectName: "sectionTabsFrame"
        anchors.fill: parent
        radius: 9
        color: "#66060b17"
        border.width: 1
        border.color: Qt.rgba(tabs.accent.r, tabs.accent.g, tabs.accent.b, 0.14)
    }

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: tabs.innerMargin

        Rectangle {
            id: highlight
            objectName: "sectionTabsHighlight"
            x: tabs.index * tabs.tabWidth
            width: tabs.tabWidth
            height: 40
            radius: 7
            border.width: 1
            border.color: Qt.rgba(tabs.accent.r, tabs.accent.g, tabs.accent.b, 0.35)
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(tabs.accent.r, tabs.accent.g, tabs.accent.b, 0.20) }
                GradientStop { position: 1; color: Qt.rgba(tabs.accent.r, tabs.accent.g, tabs.accent.b, 0.06) }
            }
            Behavior on x {
                NumberAnimation { duration: 240; easing.type: Easing.OutCubic }
            }
        }

        Repeater {
            model: tabs.labels
            Item {
                id: cell
                objectName: "sectionTab" + index
                required property int index
                required property string modelData
                readonly property bool selected: index === tabs.index
                x: index * tabs.tabWidth
                width: tabs.tabWidth
                height: 40

                Column {
                    anchors.centerIn: parent
                    spacing: 3
                    HudIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 12
                        height: 12
                        name: tabs.icons[cell.index] || ""
                        color: cell.selected ? tabs.accent : Qt.rgba(1, 1, 1, 0.3)
                    }
                    Text {
                        objectName: "sectionTabLabel" + cell.index
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: cell.modelData
                        textFormat: Text.PlainText
                        color: cell.selected ? tabs.accent : Qt.rgba(1, 1, 1, 0.3)
                        font.family: OrvaneTheme.fontTitle
                        font.pixelSize: 7  // 6.5 asked; a font takes whole pixels
                        font.letterSpacing: 0.8
                        font.weight: cell.selected ? Font.Bold : Font.Normal
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        tabs.selectionClick()
                        tabs.select(cell.index)
                    }
                }
            }
        }
    }
}
