import QtQuick
import QuenMark

// The confirmation's body: the text (scrolling when long), CANCEL and the verb.
Column {
    id: body
    property QtObject vraag
    property real ruimte: 600
    spacing: 14

    Flickable {
        id: scroll
        width: body.width
        height: Math.min(tekst.implicitHeight, body.ruimte - knoppen.height - body.spacing)
        contentWidth: width
        contentHeight: tekst.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Text {
            id: tekst
            objectName: "spelBevestigTekst"
            width: scroll.width
            text: body.vraag ? body.vraag.tekst : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.4
            color: OrvaneTheme.wallet.text
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 11
        }
    }
    SpelVraagKnoppen {
        id: knoppen
        width: body.width
        werkwoord: body.vraag ? body.vraag.werkwoord : ""
        onAnnuleer: body.vraag.annuleer()
        onVerder: body.vraag.bevestig()
    }
}
