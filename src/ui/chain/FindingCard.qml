import QtQuick
import QuenMark

// One finding of the network check: tinted red when serious, amber otherwise, with its badge,
// what was found and, below it, why it matters.
Item {
    id: card

    property var finding: ({})
    readonly property color tint: OrvaneTheme.chain[finding.tone ? finding.tone : "attention"]

    implicitHeight: body.implicitHeight + 20

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.08)
        border.width: 1
        border.color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.35)
    }

    Column {
        id: body
        x: 12
        y: 10
        width: card.width - 24
        spacing: 6

        ChainBadge {
            objectName: card.objectName ? card.objectName + "Badge" : ""
            text: card.finding.badge ? card.finding.badge : ""
            color: card.tint
        }

        Text {
            objectName: card.objectName ? card.objectName + "What" : ""
            width: parent.width
            text: card.finding.what ? card.finding.what : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: OrvaneTheme.chain.bright
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }

        Text {
            objectName: card.objectName ? card.objectName + "Why" : ""
            width: parent.width
            visible: text !== ""
            text: card.finding.why ? card.finding.why : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: OrvaneTheme.chain.dim
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }
    }
}
