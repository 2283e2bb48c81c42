import QtQuick
import QuenMark

// One line of the ASSETS tab: a round badge with the title's first character ("?" when there is
// none), the title over the subtitle, the amount at the right. A tap and a long press report only
// when the caller offers them (`tappable`, `pressable`).
WalletCard {
    id: row
    property string title
    property string subtitle
    property string amount
    property color accent: OrvaneTheme.accent
    property bool tappable: false
    property bool pressable: false
    signal tapped()
    signal longPressed()

    border: Qt.rgba(accent.r, accent.g, accent.b, 0.22)
    x: 16
    width: parent ? parent.width - 32 : implicitWidth

    Item {
        width: parent.width
        height: 34

        Rectangle {
            id: badge
            width: 34
            height: 34
            radius: 17
            color: Qt.rgba(row.accent.r, row.accent.g, row.accent.b, 0.18)
            Text {
                objectName: row.objectName ? row.objectName + "Badge" : ""
                anchors.centerIn: parent
                text: row.title.length > 0 ? row.title.charAt(0) : "?"
                textFormat: Text.PlainText
                color: row.accent
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Black
                font.pixelSize: 13
            }
        }
        Column {
            x: badge.width + 10
            width: parent.width - x - amountText.width - 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: row.objectName ? row.objectName + "Title" : ""
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "white"
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: 11
            }
            Text {
                objectName: row.objectName ? row.objectName + "Subtitle" : ""
                width: parent.width
                text: row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: OrvaneTheme.wallet.label
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
        }
        Text {
            id: amountText
            objectName: row.objectName ? row.objectName + "Amount" : ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width * 0.5)
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideLeft
            text: row.amount
            textFormat: Text.PlainText
            color: "white"
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 15
        }
    }

    MouseArea {
        objectName: row.objectName ? row.objectName + "Touch" : ""
        parent: row
        anchors.fill: parent
        enabled: row.tappable || row.pressable
        onClicked: if (row.tappable) row.tapped()
        onPressAndHold: if (row.pressable) row.longPressed()
    }
}
