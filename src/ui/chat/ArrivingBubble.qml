import QtQuick
import QuenMark

// An attachment whose pieces are still arriving: a spinning ring, the name over the pieces held.
// The ring turns in eight steps a second on the shared stepped clock, and stands still while it is
// not on view.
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
        // A turn a second in eight steps, on the shared stepped clock.
        rotation: Math.floor(turn.phase * 8) * 45
        WalletIcon {
            objectName: bubble.objectName ? bubble.objectName + "Ring" : ""
            anchors.fill: parent
            name: "arc"
            color: OrvaneTheme.accent
        }
        SteppedPhase {
            id: turn
            objectName: bubble.objectName ? bubble.objectName + "Turn" : ""
            period: 1000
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
            // A long name is cut in its middle: its end, the extension, stays in sight.
            elide: Text.ElideMiddle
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
