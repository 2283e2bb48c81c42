import QtQuick
import QtQuick.Controls
import QuenMark

// The notification sheet: slides up over the shell, 70 % of its height, listing the notifications
// as they were when it opened, newest first. Read-only; dragging it down or tapping outside
// closes it.
Drawer {
    id: sheet
    objectName: "notifSheet"

    property QtObject root: null
    readonly property alias model: notifs

    edge: Qt.BottomEdge
    // Opened by the bell only, never by a swipe from the window's edge.
    dragMargin: 0
    modal: true
    dim: true
    height: (parent ? parent.height : 920) * 0.7
    width: parent ? parent.width : 480
    background: Item {}

    onAboutToShow: notifs.open()

    NotifSheetModel {
        id: notifs
        root: sheet.root
    }

    readonly property var tones: ({
        "alert": OrvaneTheme.error,
        "success": OrvaneTheme.healthy,
        "info": OrvaneTheme.accent
    })

    contentItem: Item {
        objectName: "notifPanel"

        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -16
            radius: 16
            color: "#fc050c1a"
            border.width: 1
            border.color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.18)
        }

        Rectangle {
            id: handle
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 40
            height: 4
            radius: 2
            color: Qt.rgba(1, 1, 1, 0.24)
        }

        Item {
            id: header
            anchors { left: parent.left; right: parent.right; top: handle.bottom; topMargin: 10 }
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            height: 24

            HudIcon {
                id: bellIcon
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: "bellActive"
                color: OrvaneTheme.accent
            }
            GlowText {
                objectName: "notifTitle"
                anchors.left: bellIcon.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "NOTIFICATIONS"
                fontSize: 12
                letterSpacing: 3
                color: OrvaneTheme.accent
            }
            Text {
                objectName: "notifCount"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: notifs.count
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 11
            }
        }

        Text {
            objectName: "notifEmpty"
            visible: notifs.count === 0
            anchors.centerIn: list
            text: "No notifications yet"
            color: Qt.rgba(1, 1, 1, 0.24)
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 10
            font.letterSpacing: 2
        }

        ListView {
            id: list
            objectName: "notifList"
            anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
            anchors.margins: 16
            anchors.topMargin: 12
            clip: true
            spacing: 8
            model: notifs.rows
            boundsBehavior: Flickable.StopAtBounds

            delegate: Rectangle {
                id: row
                objectName: "notifRow" + index
                required property int index
                required property var modelData
                readonly property color tone: sheet.tones[modelData.tone]
                width: ListView.view.width
                height: rowColumn.height + 24
                radius: 10
                color: Qt.rgba(1, 1, 1, 0.04)
                clip: true

                Rectangle {
                    width: 3
                    height: parent.height
                    color: row.tone
                }

                Column {
                    id: rowColumn
                    x: 12 + 3
                    y: 12
                    width: parent.width - 24 - 3
                    spacing: 4

                    Row {
                        width: parent.width
                        spacing: 8
                        Text {
                            objectName: "notifRowTitle" + row.index
                            width: parent.width - age.width - 8
                            text: row.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: row.tone
                            font.family: OrvaneTheme.fontTitle
                            font.pixelSize: 10
                            font.weight: Font.Bold
                        }
                        Text {
                            id: age
                            objectName: "notifRowAge" + row.index
                            text: row.modelData.age
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, 0.3)
                            font.family: OrvaneTheme.fontHint
                            font.pixelSize: 9
                        }
                    }
                    Text {
                        objectName: "notifRowBody" + row.index
                        visible: text.length > 0
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: row.modelData.body
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.54)
                        font.family: OrvaneTheme.fontHint
                        font.pixelSize: 10
                    }
                }
            }
        }
    }
}
