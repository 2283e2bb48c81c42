import QtQuick
import QuenMark

// The heartbeat bar: a dot and the state in its colour, when the bot last wrote, the balance and the
// account's badge; under it, when the bot is not running, what that means for the rows below.
Rectangle {
    id: bar

    property var rij: ({})

    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: Qt.rgba(rij.kleur.r, rij.kleur.g, rij.kleur.b, 0.07)
    border.width: 1
    border.color: Qt.rgba(rij.kleur.r, rij.kleur.g, rij.kleur.b, 0.30)

    Column {
        id: column
        x: 12
        y: 10
        width: bar.width - 24
        spacing: 6

        Item {
            width: parent.width
            height: Math.max(16, standBadge.implicitHeight)
            Rectangle {
                id: dot
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: bar.rij.kleur
            }
            Text {
                id: label
                objectName: bar.objectName ? bar.objectName + "Label" : ""
                anchors.left: dot.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width * 0.4)
                text: bar.rij.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: bar.rij.kleur
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 8
                font.bold: true
                font.letterSpacing: 1.2
            }
            Text {
                objectName: bar.objectName ? bar.objectName + "Leeftijd" : ""
                anchors.left: label.right
                anchors.leftMargin: 10
                anchors.right: right.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: bar.rij.leeftijd
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Qt.rgba(1, 1, 1, 0.45)
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 9
            }
            Row {
                id: right
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    objectName: bar.objectName ? bar.objectName + "Saldo" : ""
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text !== ""
                    text: bar.rij.saldo
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
                ChainBadge {
                    id: standBadge
                    objectName: bar.objectName ? bar.objectName + "Stand" : ""
                    anchors.verticalCenter: parent.verticalCenter
                    visible: bar.rij.stand !== ""
                    text: bar.rij.stand
                    color: bar.rij.standKleur
                }
            }
        }

        Text {
            objectName: bar.objectName ? bar.objectName + "Notitie" : ""
            visible: text !== ""
            width: parent.width
            text: bar.rij.notitie
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.4
            color: Qt.rgba(1, 1, 1, 0.54)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }
    }
}
