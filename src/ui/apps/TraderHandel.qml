import QtQuick
import QuenMark

// A card of one position or trade on LIVE: the direction arrow, the symbol and the result in the
// card's colour, then what the row has of a sentence, a reason, detail rows, a note, a closing reason
// and (for a closed trade) a footer that opens and closes its details on a tap.
Rectangle {
    id: card

    property var rij: ({})
    // A closed trade's row: the footer, and a tap anywhere opens or closes it.
    property bool tikbaar: false

    signal tapped()

    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: "#66060b17"
    border.width: 1
    border.color: rij.rand

    Column {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 6

        Item {
            width: parent.width
            height: Math.max(18, resultColumn.implicitHeight)
            WalletIcon {
                id: arrow
                anchors.top: parent.top
                anchors.topMargin: 2
                width: 14
                height: 14
                name: card.rij.kort ? "arrowDown" : "arrowUp"
                color: card.rij.kort ? "#ffff5a5a" : "#ff1fe39a"
            }
            Text {
                objectName: card.objectName ? card.objectName + "Symbool" : ""
                anchors.left: arrow.right
                anchors.leftMargin: 8
                anchors.right: resultColumn.left
                anchors.rightMargin: 8
                anchors.top: parent.top
                text: card.rij.symbool
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "white"
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 11
                font.bold: true
            }
            Column {
                id: resultColumn
                anchors.right: parent.right
                anchors.top: parent.top
                Text {
                    objectName: card.objectName ? card.objectName + "Resultaat" : ""
                    anchors.right: parent.right
                    text: card.rij.resultaat
                    textFormat: Text.PlainText
                    color: card.rij.kleur
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 11
                    font.bold: true
                }
                Text {
                    objectName: card.objectName ? card.objectName + "Pct" : ""
                    anchors.right: parent.right
                    visible: (card.rij.pct || "") !== ""
                    text: card.rij.pct || ""
                    textFormat: Text.PlainText
                    color: card.rij.kleur
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 9
                }
            }
        }

        Text {
            objectName: card.objectName ? card.objectName + "Zin" : ""
            visible: (card.rij.zin || "") !== ""
            width: parent.width
            text: card.rij.zin || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.35
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }
        Text {
            objectName: card.objectName ? card.objectName + "Reden" : ""
            visible: (card.rij.reden || "") !== ""
            width: parent.width
            text: card.rij.reden || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Qt.rgba(1, 1, 1, 0.54)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }

        Item {
            visible: card.tikbaar
            width: parent.width
            height: 16
            Text {
                objectName: card.objectName ? card.objectName + "Tijd" : ""
                anchors.left: parent.left
                anchors.right: more.left
                anchors.verticalCenter: parent.verticalCenter
                text: card.rij.tijd || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 9
            }
            Row {
                id: more
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    objectName: card.objectName ? card.objectName + "Meer" : ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.rij.open ? "less" : "details"
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.45)
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 9
                }
                HudIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    name: card.rij.open ? "chevronUp" : "down"
                    color: Qt.rgba(1, 1, 1, 0.45)
                }
            }
        }

        Rectangle {
            visible: card.tikbaar && card.rij.open === true
            width: parent.width
            height: 1
            color: Qt.rgba(1, 1, 1, 0.08)
        }

        Column {
            width: parent.width
            visible: !card.tikbaar || card.rij.open === true
            Repeater {
                model: card.rij.rijen
                ChainRow {
                    required property var modelData
                    required property int index
                    objectName: card.objectName ? card.objectName + "Rij" + index : ""
                    width: parent.width
                    label: modelData.label
                    value: modelData.waarde
                    color: modelData.kleur
                    mono: modelData.mono !== false
                }
            }
        }

        Text {
            objectName: card.objectName ? card.objectName + "Notitie" : ""
            visible: (card.rij.notitie || "") !== ""
            width: parent.width
            text: card.rij.notitie || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.35
            color: "#ffffb524"
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }
        Text {
            objectName: card.objectName ? card.objectName + "Slot" : ""
            visible: card.rij.slot !== undefined
            width: parent.width
            text: card.rij.slot || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Qt.rgba(1, 1, 1, 0.38)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: card.tikbaar
        onClicked: card.tapped()
    }
}
