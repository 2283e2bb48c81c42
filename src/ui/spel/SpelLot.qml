import QtQuick
import QuenMark

// One open lot of the market: what and for how much, who sells it, and BUY (or CANCEL for the
// player's own). Kept light: the market shows up to 40 of them.
Item {
    id: lot
    property SpelKaartState kaart
    property int plek
    property var info: ({})

    implicitHeight: kaartVlak.height + knop.height + 8

    Rectangle {
        id: kaartVlak
        objectName: "spelLot" + lot.plek
        x: 16
        y: 4
        width: lot.width - 32
        height: 62
        radius: 12
        color: OrvaneTheme.wallet.cardFill
        border.width: 1
        border.color: OrvaneTheme.wallet.hairline

        Text {
            x: 13
            y: 12
            text: lot.info.label || ""
            textFormat: Text.PlainText
            color: OrvaneTheme.wallet.label
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }
        Text {
            objectName: "spelLot" + lot.plek + "Waarde"
            anchors.right: parent.right
            anchors.rightMargin: 13
            y: 12
            text: lot.info.waarde || ""
            textFormat: Text.PlainText
            color: OrvaneTheme.wallet.text
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 11
        }
        Text {
            x: 13
            y: 36
            text: "SELLER"
            textFormat: Text.PlainText
            color: OrvaneTheme.wallet.label
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }
        Text {
            objectName: "spelLot" + lot.plek + "Verkoper"
            anchors.right: parent.right
            anchors.rightMargin: 13
            y: 36
            text: lot.info.verkoper || ""
            textFormat: Text.PlainText
            color: OrvaneTheme.wallet.text
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 11
        }
    }
    WalletButton {
        id: knop
        objectName: "spelLotKnop" + lot.plek
        anchors.top: kaartVlak.bottom
        width: lot.width
        compact: true
        caption: lot.info.knop || ""
        color: lot.info.eigen ? OrvaneTheme.attention : OrvaneTheme.healthy
        icon: lot.info.eigen ? "undo" : "cart"
        enabled: lot.info.knopAan === true
        onClicked: lot.info.eigen ? lot.kaart.annuleer(lot.plek) : lot.kaart.koop(lot.plek)
    }
}
