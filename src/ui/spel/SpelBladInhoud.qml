import QtQuick
import QuenMark

// The treasury sheet's body, scrolling: the notice lines, a card per proposal (the newest 12) with
// the buttons the player may use, then the sheet's own buttons and CLOSE. While the treasury is
// frozen every action button is disabled; CLOSE still closes.
Column {
    id: body
    property QtObject vraag
    property real ruimte: 600
    spacing: 10

    function kleur(naam) {
        switch (naam) {
        case "groen": return OrvaneTheme.healthy
        case "rood": return OrvaneTheme.error
        case "amber": return OrvaneTheme.attention
        case "grijs": return OrvaneTheme.wallet.small
        default: return OrvaneTheme.accent
        }
    }

    Flickable {
        id: scroll
        objectName: "spelBladScroll"
        width: body.width
        height: Math.min(inhoud.implicitHeight, body.ruimte - sluit.height - body.spacing)
        contentWidth: width
        contentHeight: inhoud.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: inhoud
            width: scroll.width
            spacing: 6

            Repeater {
                model: body.vraag ? body.vraag.regels : []
                Text {
                    objectName: "spelBladRegel" + index
                    width: inhoud.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: modelData.startsWith("FROZEN") ? OrvaneTheme.error : OrvaneTheme.wallet.text
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
            }
            Text {
                objectName: "spelBladLeeg"
                visible: body.vraag && body.vraag.leeg !== ""
                width: inhoud.width
                text: body.vraag ? body.vraag.leeg : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: OrvaneTheme.wallet.small
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
            Repeater {
                model: body.vraag ? body.vraag.kaarten : []
                WalletCard {
                    id: kaart
                    objectName: "spelBladKaart" + index
                    readonly property int kaartIndex: index
                    width: inhoud.width
                    padding: 10
                    Column {
                        width: parent.width
                        spacing: 4
                        Text {
                            objectName: "spelBladZin" + kaart.kaartIndex
                            width: parent.width
                            text: modelData.zin
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: "white"
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 10
                        }
                        Text {
                            objectName: "spelBladStand" + kaart.kaartIndex
                            width: parent.width
                            text: modelData.stand
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: modelData.open ? OrvaneTheme.attention : OrvaneTheme.wallet.small
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 9
                        }
                        Flow {
                            width: parent.width
                            spacing: 6
                            visible: modelData.knoppen.length > 0 || modelData.gestemd
                            Text {
                                objectName: "spelBladGestemd" + kaart.kaartIndex
                                visible: modelData.gestemd
                                height: 28
                                verticalAlignment: Text.AlignVCenter
                                text: "you voted"
                                textFormat: Text.PlainText
                                color: OrvaneTheme.wallet.small
                                font.family: OrvaneTheme.fontMono
                                font.pixelSize: 9
                            }
                            Repeater {
                                model: modelData.knoppen
                                WalletChip {
                                    objectName: "spelBladKnop" + kaart.kaartIndex + "_" + index
                                    text: modelData.tekst
                                    color: body.kleur(modelData.kleur)
                                    enabled: body.vraag && !body.vraag.bevroren
                                    onClicked: body.vraag.kies(kaart.kaartIndex, index)
                                }
                            }
                        }
                    }
                }
            }
            Repeater {
                model: body.vraag ? body.vraag.knoppen : []
                WalletButton {
                    objectName: "spelBladActie" + index
                    width: inhoud.width
                    compact: true
                    caption: modelData.tekst
                    color: body.kleur(modelData.kleur)
                    enabled: body.vraag && !body.vraag.bevroren
                    onClicked: body.vraag.kies(-1, index)
                }
            }
        }
    }
    WalletButton {
        id: sluit
        objectName: "spelBladSluit"
        width: body.width
        compact: true
        caption: "CLOSE"
        color: OrvaneTheme.wallet.label
        onClicked: body.vraag.annuleer()
    }
}
