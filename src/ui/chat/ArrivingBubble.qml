import QtQuick
import QtQuick.Window
import QuenMark

// An attachment whose pieces are still arriving: a spinning ring, the name over the pieces held.
// The ring turns in eight steps a second (the eye cannot tell it from a smooth turn at this size)
// and only while it is on view.
Item {
    id: bubble
    property string name
    property string progress

    implicitWidth: 14 + 10 + Math.max(nameText.implicitWidth, progressText.implicitWidth)
    implicitHeight: Math.max(14, column.implicitHeight)

    Item {
        id: spinner
        objectName: bubble.objectName ? bubble.objectName + "Spinner" : ""
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        property int step: 0
        rotation: step * 45
        Canvas {
            anchors.fill: parent
            renderStrategy: Canvas.Cooperative
            onPaint: {
                const c = getContext("2d")
                c.reset()
                c.lineWidth = 2
                c.lineCap = "round"
                c.strokeStyle = "#ff22e0ff"
                c.beginPath()
                c.arc(7, 7, 6, 0, Math.PI * 1.5)
                c.stroke()
            }
        }
        Timer {
            objectName: bubble.objectName ? bubble.objectName + "Turn" : ""
            interval: 125
            repeat: true
            running: bubble.visible && bubble.Window.window !== null
                     && bubble.Window.window.visibility !== Window.Minimized
                     && bubble.Window.window.visibility !== Window.Hidden
            onTriggered: spinner.step = (spinner.step + 1) % 8
        }
    }
    Column {
        id: column
        x: 24
        anchors.verticalCenter: parent.verticalCenter
        width: bubble.width - 24
        spacing: 2
        Text {
            id: nameText
            objectName: bubble.objectName ? bubble.objectName + "Name" : ""
            width: parent.width
            text: bubble.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: OrvaneTheme.wallet.small
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }
        Text {
            id: progressText
            objectName: bubble.objectName ? bubble.objectName + "Progress" : ""
            text: bubble.progress + " pieces"
            textFormat: Text.PlainText
            color: OrvaneTheme.wallet.faint
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 8
        }
    }
}
