import QtQuick
import QuenMark

// The body of a tab this build has no screen for: its name and a line
// saying so.
Column {
    id: placeholder
    property string label

    WalletHeading {
        width: placeholder.width
        text: placeholder.label
        color: OrvaneTheme.healthy
    }
    WalletEmpty {
        objectName: "tabPlaceholder"
        width: placeholder.width
        icon: "note"
        title: placeholder.label + " COMES NEXT"
        text: "This tab is not built yet."
    }
}
