import QtQuick
import QuenMark

// The latest blocks of the own chain. `view` is ChainPanels.blocks(feed, rows); the host renews
// it whenever the feed notifies.
PanelFrame {
    id: panel

    property var view: ChainPanels.blocks(null, 0)

    frameView: view.frame

    ChainPanelHero {
        objectName: "blocksHero"
        width: panel.width
        view: panel.view.hero
    }

    ChainLabel {
        objectName: "blocksLabel"
        text: "LATEST BLOCKS"
    }

    Text {
        objectName: "blocksEmpty"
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
        BlockRow {
            objectName: "block" + index
            width: panel.width
            row: panel.view.rows[index]
        }
    }
}
