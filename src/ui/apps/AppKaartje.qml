import QtQuick
import QuenMark

// The standard card of a register entry: its icon, title and status badge, its sentence, and, when
// the app has a page, a footer ("OPEN", "WHAT IT WOULD TAKE") whose tap pushes that page.
Rectangle {
    id: card

    property var rij: ({})
    // The root notifier, handed to the app's page.
    property QtObject root: null

    readonly property bool opens: (rij.scherm || "") !== ""

    implicitHeight: column.implicitHeight + 28
    radius: 12
    color: "#66060b17"
    border.width: 1
    border.color: rij.rand

    Column {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 8

        Item {
            width: parent.width
            height: Math.max(16, badge.implicitHeight)
            HudIcon {
                id: icon
                objectName: card.objectName ? card.objectName + "Icon" : ""
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: card.rij.icoon
                color: card.rij.icoonKleur
            }
            Text {
                objectName: card.objectName ? card.objectName + "Title" : ""
                anchors.left: icon.right
                anchors.leftMargin: 10
                anchors.right: badge.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: card.rij.titel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: card.rij.titelKleur
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 11
                font.bold: true
                font.letterSpacing: 1.4
            }
            ChainBadge {
                id: badge
                objectName: card.objectName ? card.objectName + "Badge" : ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: card.rij.badge
                color: card.rij.badgeKleur
            }
        }

        Text {
            objectName: card.objectName ? card.objectName + "Text" : ""
            width: parent.width
            text: card.rij.tekst
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Qt.rgba(1, 1, 1, 0.54)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }

        Item {
            visible: card.opens
            width: parent.width
            height: 18
            Text {
                objectName: card.objectName ? card.objectName + "Footer" : ""
                anchors.verticalCenter: parent.verticalCenter
                text: card.rij.voet
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 7
                font.letterSpacing: 1.4
            }
            WalletIcon {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: "chevronRight"
                color: Qt.rgba(1, 1, 1, 0.38)
            }
        }
    }

    MouseArea {
        objectName: card.objectName ? card.objectName + "Tap" : ""
        anchors.fill: parent
        enabled: card.opens
        onClicked: Pages.push(card.rij.scherm, { root: card.root })
    }
}
