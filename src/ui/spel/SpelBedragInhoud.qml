import QtQuick
import QuenMark

// The game screen's amount dialog: one field focused at once, CANCEL and OK.
Column {
    id: body
    property QtObject vraag
    spacing: 8

    WalletField {
        id: veld
        objectName: "spelBedragVeld"
        x: -16
        width: body.width + 32
        number: true
        hint: body.vraag ? body.vraag.hint : ""
        text: body.vraag ? body.vraag.tekst : ""
        onEdited: (t) => body.vraag.tekst = t
        onSubmitted: body.vraag.ok()
        Component.onCompleted: veld.input.forceActiveFocus()
    }
    SpelVraagKnoppen {
        width: body.width
        werkwoord: "OK"
        onAnnuleer: body.vraag.annuleer()
        onVerder: body.vraag.ok()
    }
}
