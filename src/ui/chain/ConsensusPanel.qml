import QtQuick
import QuenMark

// The own chain's consensus: the validators, their agreement and what that protects against.
// `view` is ChainPanels.consensus(feed); the host renews it whenever the feed notifies.
PanelFrame {
    id: panel

    property var view: ChainPanels.consensus(null)

    frameView: view.frame

    ChainPanelHero {
        objectName: "consensusHero"
        width: panel.width
        view: panel.view.hero
    }

    ChainLabel {
        objectName: "consensusValidatorsLabel"
        visible: panel.view.validators.length > 0
        text: "THE VALIDATORS"
    }

    // By count: a poll rebinds the rows it keeps instead of making them anew.
    Repeater {
        model: panel.view.validators.length
        ValidatorRow {
            objectName: "validator" + index
            width: panel.width
            row: panel.view.validators[index]
        }
    }

    ChainLabel {
        objectName: "consensusNoteLabel"
        text: "WHAT THIS IS AND IS NOT"
    }

    Text {
        objectName: "consensusNote"
        width: panel.width
        text: panel.view.note
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.15
        color: OrvaneTheme.chain[panel.view.noteTone]
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }
}
