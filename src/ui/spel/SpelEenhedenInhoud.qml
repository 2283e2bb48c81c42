import QtQuick
import QuenMark

// The units dialog's body: a number field focused at once, ALL, the error line, CANCEL and NEXT.
Column {
    id: body
    property QtObject vraag
    spacing: 8

    WalletField {
        id: veld
        objectName: "spelEenhedenVeld"
        x: -16
        width: body.width + 32
        number: true
        hint: body.vraag ? body.vraag.hint : ""
        text: body.vraag ? body.vraag.tekst : ""
        onEdited: (t) => body.vraag.tekst = t
        onSubmitted: body.vraag.volgende()
        Component.onCompleted: veld.input.forceActiveFocus()
    }
    WalletChip {
        objectName: "spelEenhedenAlles"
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
