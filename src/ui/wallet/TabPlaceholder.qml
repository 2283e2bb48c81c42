import QtQuick
import QuenMark

// The body of a tab whose screen is not built yet (SAFETY, DEV): its name and a line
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
