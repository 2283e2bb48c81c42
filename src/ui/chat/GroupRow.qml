import QtQuick
import QtQuick.Shapes
import QuenMark

// One group: a rounded square in the group id's colour with the groups mark, the name over the
// preview (or the member count when the preview is empty), and a red pill with the unread count.
// A tap reports tapped(), a long press held().
Item {
    id: row
    property string groupId
    property string name
    property int members: 0
    property int unread: 0
    property string preview
    // Who said it, apart from what was said and in their colour: "you" in the user's green.
    property string previewBy
    property string previewFrom
    property bool previewMine: false
    // The preview names a file: cut in its middle, so that its extension stays in sight.
    property bool previewIsFile: false
    property bool selected: false
    signal tapped()
    signal held()

    readonly property color tint: ChatLook.colour(groupId)

    implicitWidth: 210
    implicitHeight: 48

    Rectangle {
        x: 6
        y: 2
        width: row.width - 12
        height: row.height - 4
        radius: 7
        color: "#22ffffff"
        visible: row.selected
    }

    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 9
        width: row.width - 24

        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            // A rounded square filled with a diagonal gradient, top left to bottom right.
            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeWidth: -1
                    fillGradient: LinearGradient {
                        x1: 0; y1: 0; x2: 30; y2: 30
                        GradientStop { position: 0; color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.9) }
                        GradientStop { position: 1; color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.5) }
                    }
                    PathSvg { path: "M 9 0 L 21 0 A 9 9 0 0 1 30 9 L 30 21 A 9 9 0 0 1 21 30 L 9 30 A 9 9 0 0 1 0 21 L 0 9 A 9 9 0 0 1 9 0 Z" }
                }
            }
            WalletIcon {
                anchors.centerIn: parent
                width: 16
                height: 16
                name: "groups"
                color: "white"
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 39 - (pill.visible ? pill.width + 9 : 0)
            spacing: 2
            Text {
                objectName: row.objectName ? row.objectName + "Name" : ""
                width: parent.width
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.family: OrvaneTheme.fontMono
                font.weight: row.unread > 0 ? Font.Black : Font.Bold
                font.pixelSize: 11
            }
            Row {
                width: parent.width
                Text {
                    id: by
                    objectName: row.objectName ? row.objectName + "PreviewBy" : ""
                    visible: row.previewBy !== "" && row.preview !== ""
                    width: visible ? Math.min(implicitWidth, parent.width * 0.45) : 0
                    text: row.previewBy + ": "
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: row.previewMine ? OrvaneTheme.healthy : ChatLook.colour(row.previewFrom)
                    font.family: OrvaneTheme.fontMono
                    font.weight: Font.Bold
                    font.pixelSize: 9
                }
                Text {
                    objectName: row.objectName ? row.objectName + "Preview" : ""
                    width: parent.width - by.width
                    text: row.preview !== "" ? row.preview
                                             : row.members + " member" + (row.members === 1 ? "" : "s")
                    textFormat: Text.PlainText
                    elide: row.previewIsFile ? Text.ElideMiddle : Text.ElideRight
                    maximumLineCount: 1
                    color: row.unread > 0 ? OrvaneTheme.wallet.text : OrvaneTheme.wallet.dim
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 9
                }
            }
        }
        Rectangle {
            id: pill
            objectName: row.objectName ? row.objectName + "Pill" : ""
            visible: row.unread > 0
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(16, pillText.implicitWidth + 10)
            height: 16
            radius: 8
            color: "#ffed4245"
            Text {
                id: pillText
                anchors.centerIn: parent
                text: String(row.unread)
                textFormat: Text.PlainText
                color: "white"
                font.family: OrvaneTheme.fontMono
                font.weight: Font.Bold
                font.pixelSize: 9
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped()
        onPressAndHold: row.held()
    }
}
