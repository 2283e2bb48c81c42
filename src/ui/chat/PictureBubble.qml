import QtQuick
import QtQuick.Window
import QuenMark

// A picture from memory, cropped to fill a box of at most 240 × 220 with 7-pixel corners, and
// under it its size and "tap to enlarge". A tap opens the picture over the whole window on a dark
// backdrop (87 %), where it can be zoomed (wheel or pinch) and moved; a tap there closes it.
Item {
    id: bubble
    property var bytes
    property string size
    property real maxWidth: 240

    readonly property real boxWidth: picture.pictureWidth > 0 ? Math.min(maxWidth, 240, picture.pictureWidth) : 120
    readonly property real boxHeight: picture.pictureHeight > 0 ? Math.min(220, picture.pictureHeight) : 80

    implicitWidth: Math.max(boxWidth, caption.implicitWidth)
    implicitHeight: boxHeight + 4 + caption.implicitHeight

    ChatPicture {
        id: picture
        objectName: bubble.objectName ? bubble.objectName + "Picture" : ""
        width: bubble.boxWidth
        height: bubble.boxHeight
        radius: 7
        bytes: bubble.bytes
    }
    Text {
        id: caption
        objectName: bubble.objectName ? bubble.objectName + "Caption" : ""
        y: bubble.boxHeight + 4
        text: bubble.size + " · tap to enlarge"
        textFormat: Text.PlainText
        color: OrvaneTheme.wallet.faint
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 8
    }
    MouseArea {
        anchors.fill: parent
        onClicked: zoom.open()
    }

    // The enlarged picture, made only while it is open.
    Loader {
        id: zoom
        objectName: "pictureZoom"
        parent: bubble.Window.window ? bubble.Window.window.contentItem : bubble
        anchors.fill: parent
        z: 100
        active: false
        function open() { active = true }

        sourceComponent: Item {
            id: shown
            property real zoomFactor: 1
            Rectangle {
                anchors.fill: parent
                color: Qt.rgba(0, 0, 0, 0.87)
            }
            Flickable {
                id: view
                anchors.fill: parent
                contentWidth: width * shown.zoomFactor
                contentHeight: height * shown.zoomFactor
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ChatPicture {
                    objectName: "pictureZoomPicture"
                    width: view.contentWidth
                    height: view.contentHeight
                    fit: true
                    bytes: bubble.bytes
                }
                PinchArea {
                    width: view.contentWidth
                    height: view.contentHeight
                    onPinchUpdated: (pinch) => shown.zoomFactor = Math.max(1, Math.min(6, shown.zoomFactor * pinch.scale / pinch.previousScale))
                    MouseArea {
                        objectName: "pictureZoomClose"
                        anchors.fill: parent
                        onClicked: zoom.active = false
                        onWheel: (wheel) => shown.zoomFactor = Math.max(1, Math.min(6, shown.zoomFactor * (wheel.angleDelta.y > 0 ? 1.15 : 1 / 1.15)))
                    }
                }
            }
        }
    }
}
