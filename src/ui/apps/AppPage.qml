import QtQuick
import QuenMark

// A full page of an app over the shell (Pages): the app bar with the back control in cyan, the
// title in white bold capitals and an optional action at its end, over the page's content.
Rectangle {
    id: page

    property string title
    // The app bar's action at the right end, when there is one.
    property Component action: null
    default property alias content: body.data
    readonly property alias body: body

    color: "#ff02060f"

    // What the page's own controls do not take stays on the page, not on the shell under it.
    MouseArea {
        anchors.fill: parent
    }

    Rectangle {
        id: bar
        objectName: "appPageBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 48
        color: "#ff00060d"

        Item {
            id: back
            objectName: "appPageBack"
            width: 48
            height: parent.height
            HudIcon {
                anchors.centerIn: parent
                width: 18
                height: 18
                name: "back"
                color: OrvaneTheme.accent
            }
            MouseArea {
                anchors.fill: parent
                onClicked: Pages.pop(page)
            }
        }

        Text {
            objectName: "appPageTitle"
            anchors.left: back.right
            anchors.right: actionSlot.left
            anchors.verticalCenter: parent.verticalCenter
            text: page.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 13
            font.bold: true
            font.letterSpacing: 2
        }

        Loader {
            id: actionSlot
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: page.action ? 40 : 0
            height: 40
            sourceComponent: page.action
        }
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
    }
}
