import QtQuick
import QuenMark

// The army supply dialog's body: the line, a chip per offered resource, units, ALL, the error
// line, CANCEL and NEXT.
Column {
    id: body
    property QtObject vraag
    spacing: 8

    Text {
        objectName: "spelLeveringRegel"
        width: body.width
        text: body.vraag ? body.vraag.regel : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: OrvaneTheme.wallet.text
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 11
    }
    Flow {
        width: body.width
        spacing: 6
        Repeater {
            model: body.vraag ? body.vraag.chips : []
            WalletChip {
                objectName: "spelLeveringChip" + index
                text: modelData.tekst
                mono: true
                enabled: modelData.aan
                filled: modelData.gekozen
                color: OrvaneTheme.error
                fillAlpha: modelData.gekozen ? 71 / 255 : 0.05
                ink: modelData.gekozen ? "white" : OrvaneTheme.wallet.small
                onClicked: body.vraag.kies(index)
            }
        }
    }
    WalletField {
        objectName: "spelLeveringVeld"
        x: -16
        width: body.width + 32
        number: true
        hint: body.vraag ? body.vraag.hint : ""
        text: body.vraag ? body.vraag.tekst : ""
        onEdited: (t) => body.vraag.tekst = t
    }
    WalletChip {
        objectName: "spelLeveringAlles"
        text: body.vraag ? body.vraag.alles : ""
        mono: true
        onClicked: body.vraag.vulAlles()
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
