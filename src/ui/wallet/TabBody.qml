import QtQuick
import QuenMark

// The body of one tab, chosen by its label. Bodies of other screens are placeholders until they
// are built.
Column {
    id: body
    property WalletPanelState model
    property string label

    Loader {
        width: body.width
        sourceComponent: body.label === "SEND" ? send
                         : body.label === "ACTIVITY" && !body.model.ownChain ? foreign : placeholder
    }
    Component {
        id: send
        SendTab { width: body.width; model: body.model }
    }
    Component {
        id: foreign
        ForeignActivity { width: body.width; chainName: body.model.chainName }
    }
    Component {
        id: placeholder
        TabPlaceholder { width: body.width; label: body.label }
    }
}
