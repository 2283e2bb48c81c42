import QtQuick
import QuenMark

// The tab row: one equal cell per label with its icon; the cell at `selected` is highlighted
// (none when out of range). A tap reports the cell's index; the caller passes the new index back.
Item {
    id: tabs
    property var labels: []
    property var icons: []
    property int selected: 0
    signal picked(int index)

    readonly property color green: OrvaneTheme.healthy
    // The captions' size: the largest at which every label fits its cell, so that all read alike.
    readonly property real cellWidth: (bar.width - 8) / Math.max(1, labels.length) - 4
    readonly property int captionSize: {
        let widest = 0
        for (let i = 0; i < labels.length; ++i)
            widest = Math.max(widest, measure.advanceOf(labels[i]))
        // measure is at 10 px; letter spacing grows with the count of letters, not the size.
        return Math.max(7, Math.min(10, Math.floor(10 * cellWidth / Math.max(1, widest))))
    }
    FontMetrics {
        id: measure
        font.family: OrvaneTheme.fontTitle
        font.weight: Font.Bold
        font.pixelSize: 10
        function advanceOf(text) { return advanceWidth(text) + 0.4 * text.length }
    }

    implicitWidth: 320
    implicitHeight: 10 + 60 + 4

    Rectangle {
        id: bar
        x: 14
        y: 10
        width: tabs.width - 28
        height: 60
        radius: 12
        color: OrvaneTheme.wallet.tabsFill
        border.width: 1
        border.color: Qt.rgba(tabs.green.r, tabs.green.g, tabs.green.b, 0.14)

        Row {
            x: 4
            y: 4
            Repeater {
                model: tabs.labels
                Rectangle {
                    id: cell
                    objectName: "walletTab" + index
                    readonly property bool on: index === tabs.selected
                    width: (bar.width - 8) / Math.max(1, tabs.labels.length)
                    height: 52
                    radius: 9
                    color: on ? Qt.rgba(tabs.green.r, tabs.green.g, tabs.green.b, 0.16) : "transparent"
                    border.width: 1
                    border.color: on ? Qt.rgba(tabs.green.r, tabs.green.g, tabs.green.b, 0.40) : "transparent"
                    Behavior on color { ColorAnimation { duration: 180 } }
                    Behavior on border.color { ColorAnimation { duration: 180 } }

                    Column {
                        anchors.centerIn: parent
                        width: parent.width - 4
                        spacing: 4
                        WalletIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 16
                            height: 16
                            name: tabs.icons[index] || ""
                            color: cell.on ? tabs.green : OrvaneTheme.wallet.dim
                        }
                        Text {
                            objectName: "walletTabText" + index
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData
                            textFormat: Text.PlainText
                            // As large as the cell lets the longest label be, never below 7 px.
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 7
                            elide: Text.ElideRight
                            color: cell.on ? tabs.green : OrvaneTheme.wallet.dim
                            font.family: OrvaneTheme.fontTitle
                            font.weight: cell.on ? Font.Bold : Font.Normal
                            font.pixelSize: tabs.captionSize
                            font.letterSpacing: 0.4
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: tabs.picked(index)
                    }
                }
            }
        }
    }
}
