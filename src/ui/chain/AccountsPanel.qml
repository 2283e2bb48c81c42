import QtQuick
import QuenMark

// Everything the chain knows: its accounts, contracts and queue, and each account's balance.
// `view` is ChainPanels.accounts(feed, rows); the host renews it whenever the feed notifies.
PanelFrame {
    id: panel

    property var view: ChainPanels.accounts(null, 0)

    frameView: view.frame

    ChainPanelHero {
        objectName: "accountsHero"
        width: panel.width
        view: panel.view.hero
    }

    ChainLabel {
        objectName: "accountsLabel"
        text: "BALANCES"
    }

    Text {
        objectName: "accountsEmpty"
        visible: panel.view.empty !== ""
        width: panel.width
        text: panel.view.empty
        textFormat: Text.PlainText
        color: OrvaneTheme.chain.dim
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }

    // By count: a poll rebinds the rows it keeps instead of making them anew.
    Repeater {
        model: panel.view.rows.length
        AccountRow {
            objectName: "account" + index
            width: panel.width
            row: panel.view.rows[index]
        }
    }
}
