import QtQuick
import QuenMark

// A card around its content: a dark fill, a thin border (white 12 % unless given), 13 pixels of
// inner space.
Item {
    id: card
    default property alias content: inner.data
    property color border: OrvaneTheme.wallet.hairline
    property real padding: 13

    implicitWidth: 320
    implicitHeight: inner.childrenRect.height + 2 * padding + 8

    Rectangle {
        y: 4
        width: card.width
        height: card.height - 8
        radius: 12
        color: OrvaneTheme.wallet.cardFill
        border.width: 1
        border.color: card.border
    }
    Item {
        id: inner
        x: card.padding
        y: 4 + card.padding
        width: card.width - 2 * card.padding
        height: childrenRect.height
    }
}
