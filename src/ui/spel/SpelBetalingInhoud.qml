import QtQuick
import QuenMark

// The payment dialog's body: payee (focused first), amount, memo, the error line, CANCEL and NEXT.
Column {
    id: body
    property QtObject vraag
    spacing: 6

    WalletField {
        id: adres
        objectName: "spelBetalingAdres"
        x: -16
        width: body.width + 32
        hint: body.vraag ? body.vraag.adresHint : ""
        text: body.vraag ? body.vraag.adres : ""
        onEdited: (t) => body.vraag.adres = t
        Component.onCompleted: adres.input.forceActiveFocus()
    }
    WalletField {
        objectName: "spelBetalingBedrag"
        x: -16
        width: body.width + 32
        number: true
        hint: body.vraag ? body.vraag.bedragHint : ""
        text: body.vraag ? body.vraag.bedrag : ""
        onEdited: (t) => body.vraag.bedrag = t
    }
    WalletField {
        objectName: "spelBetalingMemo"
        x: -16
        width: body.width + 32
        hint: body.vraag ? body.vraag.memoHint : ""
        text: body.vraag ? body.vraag.memo : ""
        onEdited: (t) => body.vraag.memo = t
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
