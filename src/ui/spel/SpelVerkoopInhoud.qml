import QtQuick
import QuenMark

// The sell dialog's body: a chip per resource, units, the price of the whole lot, the note that
// follows the price, the error line, CANCEL and NEXT.
Column {
    id: body
    property QtObject vraag
    spacing: 8

    Flow {
        width: body.width
        spacing: 6
        Repeater {
            model: body.vraag ? body.vraag.chips : []
            WalletChip {
                objectName: "spelVerkoopChip" + index
                text: modelData.tekst
                mono: true
                enabled: modelData.aan
                filled: modelData.gekozen
                color: OrvaneTheme.healthy
                fillAlpha: modelData.gekozen ? 71 / 255 : 0.05
                ink: modelData.gekozen ? "white" : OrvaneTheme.wallet.small
                onClicked: body.vraag.kies(index)
            }
        }
    }
    WalletField {
        objectName: "spelVerkoopEenheden"
        x: -16
        width: body.width + 32
        number: true
        hint: body.vraag ? body.vraag.eenhedenHint : ""
        text: body.vraag ? body.vraag.eenheden : ""
        onEdited: (t) => body.vraag.eenheden = t
    }
    WalletField {
        objectName: "spelVerkoopPrijs"
        x: -16
        width: body.width + 32
        number: true
        hint: body.vraag ? body.vraag.prijsHint : ""
        text: body.vraag ? body.vraag.prijs : ""
        onEdited: (t) => body.vraag.prijs = t
    }
    Text {
        objectName: "spelVerkoopNoot"
        width: body.width
        text: body.vraag ? body.vraag.noot : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: OrvaneTheme.wallet.small
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }
    SpelFoutRegel {
        width: body.width
        text: body.vraag ? body.vraag.fout : ""
    }
    SpelVraagKnoppen {
        width: body.width
        onAnnuleer: body.vraag.annuleer()
        onVerder: body.vraag.volgende()
    }
}
