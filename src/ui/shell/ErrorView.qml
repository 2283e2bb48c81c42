import QtQuick
import QuenMark

// Stands in for a view whose building failed (ViewGuard creates it); only that view is replaced.
Rectangle {
    id: errorView
    objectName: "errorView"
    property string errorText

    color: OrvaneTheme.windowBackground

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.margins: 24
        clip: true
        contentWidth: width
        contentHeight: Math.max(message.implicitHeight, height)
        boundsBehavior: Flickable.StopAtBounds

        Text {
            id: message
            objectName: "errorViewText"
            width: scroller.width
            y: Math.max(0, (scroller.height - implicitHeight) / 2)
            text: "Quen Mark recovered from an error:\n\n" + errorView.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: OrvaneTheme.errorViewText
            font.family: OrvaneTheme.fontBody
            font.pixelSize: 11
            lineHeight: 1.5
        }
    }
}
