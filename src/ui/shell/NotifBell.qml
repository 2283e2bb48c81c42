import QtQuick
import QuenMark

// The notification bell with its unread badge (at most "99"); the whole bell, badge included,
// takes the tap.
Item {
    id: bell
    objectName: "notifBell"

    required property ShellBarsModel bars
    signal tapped()

    readonly property bool lit: bars.unread > 0

    width: 26
    height: 26

    HudIcon {
        objectName: "notifBellIcon"
        anchors.centerIn: parent
        width: 20
        height: 20
        name: "bell"
        color: bell.lit ? OrvaneTheme.accent : Qt.rgba(1, 1, 1, 0.38)
    }

    Item {
        id: badgeBox
        visible: bell.lit
        // 4 px above the icon's top, 5 px beyond its right edge.
        x: (bell.width + 20) / 2 + 5 - width
        y: (bell.height - 20) / 2 - 4
        width: Math.max(13, count.implicitWidth + 6)
        height: 13

        RectGlow {
            anchors.fill: badge
            glowRadius: 4
            spread: 0.1
            cornerRadius: 8
            color: Qt.rgba(OrvaneTheme.error.r, OrvaneTheme.error.g, OrvaneTheme.error.b, 0.5)
        }
        Rectangle {
            id: badge
            objectName: "notifBadge"
            anchors.fill: parent
            radius: 8
            color: OrvaneTheme.error
            Text {
                id: count
                objectName: "notifBadgeText"
                anchors.centerIn: parent
                text: bell.bars.badgeText
                color: "white"
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 7
                font.weight: Font.Black
            }
        }
    }

    MouseArea {
        objectName: "notifBellArea"
        anchors.fill: parent
        anchors.margins: -4
        onClicked: bell.tapped()
    }
}
