import QtQuick
import QtQuick.Controls
import QuenMark

// The games' dialogs of one host (SpelDialogen): one modal dialog at a time on the dark panel with
// the title in the HUD title face, in cyan; its body is the dialog's own view. A tap beside it or
// Escape closes it with none. Every text in it is plain text.
Popup {
    id: dialog
    objectName: "spelDialoog"

    property SpelDialogen host: null
    readonly property QtObject vraag: host ? host.vraag : null
    readonly property string soort: host ? host.soort : ""
    readonly property bool toont: host ? host.open : false

    parent: Overlay.overlay
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: "#99000000" }
    width: Math.min(soort === "blad" ? 420 : (soort === "stad" ? 392 : 400), (parent ? parent.width : 480) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 920) - 48)
    x: ((parent ? parent.width : 480) - width) / 2
    y: ((parent ? parent.height : 920) - height) / 2
    padding: 18
    topPadding: 20
    background: Rectangle {
        radius: 14
        color: OrvaneTheme.surface
        border.width: 1
        border.color: OrvaneTheme.hairline
    }

    onToontChanged: toont ? open() : close()
    // Made for a dialog that is already open (the world page makes it when its first one opens).
    Component.onCompleted: if (toont) open()
    // Closed from outside (a tap beside it, Escape): the host answers none.
    onClosed: if (host && host.open) host.gesloten()

    contentItem: Column {
        id: column
        spacing: 12

        Text {
            objectName: "spelDialoogTitel"
            width: column.width
            text: dialog.vraag ? dialog.vraag.titel : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: OrvaneTheme.accent
            font.family: OrvaneTheme.fontTitle
            font.weight: Font.Bold
            font.pixelSize: 13
            font.letterSpacing: 1.2
        }

        Loader {
            id: body
            width: column.width
            // The body gets what the frame leaves of the window's height.
            property real ruimte: (dialog.parent ? dialog.parent.height : 920) - 48 - dialog.topPadding
                                  - dialog.bottomPadding - 25 - column.spacing
            sourceComponent: {
                switch (dialog.soort) {
                case "bevestig": return bevestig
                case "eenheden": return eenheden
                case "verkoop": return verkoop
                case "betaling": return betaling
                case "levering": return levering
                case "blad": return blad
                case "bedrag": return bedrag
                case "stad": return stad
                default: return null
                }
            }
        }
    }

    Component { id: bevestig; SpelBevestigInhoud { vraag: dialog.vraag; ruimte: body.ruimte } }
    Component { id: eenheden; SpelEenhedenInhoud { vraag: dialog.vraag } }
    Component { id: verkoop; SpelVerkoopInhoud { vraag: dialog.vraag } }
    Component { id: betaling; SpelBetalingInhoud { vraag: dialog.vraag } }
    Component { id: levering; SpelLeveringInhoud { vraag: dialog.vraag } }
    Component { id: blad; SpelBladInhoud { vraag: dialog.vraag; ruimte: body.ruimte } }
    Component { id: bedrag; SpelBedragInhoud { vraag: dialog.vraag } }
    Component { id: stad; SpelStadInhoud { vraag: dialog.vraag } }
}
