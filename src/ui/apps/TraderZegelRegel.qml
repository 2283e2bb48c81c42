import QtQuick
import QuenMark

// One sealed decision: a thin bar in the kind's colour, the head line with number, kind and time,
// the content (or that it is still sealed) and the start of its seal.
Item {
    id: row

    property var rij: ({})

    implicitHeight: column.implicitHeight + 12

    Rectangle {
        x: 0
        y: 6
        width: 2
        height: column.implicitHeight
        radius: 1
        color: row.rij.balk
    }

    Column {
        id: column
        x: 12
        y: 6
        width: row.width - 12
        spacing: 3

        Item {
            width: parent.width
            height: head.implicitHeight
            Text {
                id: head
                objectName: row.objectName ? row.objectName + "Kop" : ""
                anchors.left: parent.left
                anchors.right: time.left
                anchors.rightMargin: 8
                text: row.rij.kop
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: row.rij.kleur
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 7
                font.bold: true
                font.letterSpacing: 1.2
            }
            Text {
                id: time
                objectName: row.objectName ? row.objectName + "Tijd" : ""
                anchors.right: parent.right
                width: Math.min(implicitWidth, parent.width * 0.55)
                text: row.rij.tijd
                textFormat: Text.PlainText
                elide: Text.ElideLeft
                color: Qt.rgba(1, 1, 1, 0.24)
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 9
            }
        }
        Text {
            objectName: row.objectName ? row.objectName + "Inhoud" : ""
            width: parent.width
            text: row.rij.inhoud
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: row.rij.inhoudKleur
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }
        Text {
            objectName: row.objectName ? row.objectName + "Zegel" : ""
            visible: text !== ""
            width: parent.width
            text: row.rij.zegel
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Qt.rgba(1, 1, 1, 0.12)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }
    }
}
