import QtQuick
import QuenMark

// The two buttons at the foot of a game dialog: CANCEL and the dialog's verb.
Row {
    id: row
    property string werkwoord: "NEXT"
    property color kleur: OrvaneTheme.accent
    signal annuleer()
    signal verder()

    spacing: 10
    WalletButton {
        objectName: "spelVraagCancel"
        width: (row.width - row.spacing) / 2
        compact: true
        caption: "CANCEL"
        color: OrvaneTheme.wallet.label
        onClicked: row.annuleer()
    }
    WalletButton {
        objectName: "spelVraagVerb"
        width: (row.width - row.spacing) / 2
        compact: true
        caption: row.werkwoord
        color: row.kleur
        onClicked: row.verder()
    }
}
