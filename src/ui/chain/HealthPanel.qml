import QtQuick
import QuenMark

// The health of the node network: its findings, or the all-clear line, and three checks.
// `view` is ChainPanels.health(feed); the host renews it whenever the feed notifies.
PanelFrame {
    id: panel

    property var view: ChainPanels.health(null)

    frameView: view.frame

    ChainPanelHero {
        objectName: "healthHero"
        width: panel.width
        view: panel.view.hero
    }

    Item { width: panel.width; height: 12 }

    Text {
        objectName: "healthAllClear"
        visible: panel.view.allClear !== ""
        width: panel.width
        text: panel.view.allClear
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.15
        color: OrvaneTheme.chain.dim
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }

    Column {
        width: panel.width
        spacing: 8

        Repeater {
            model: panel.view.findings.length
            FindingCard {
                objectName: "finding" + index
                width: panel.width
                finding: panel.view.findings[index]
            }
        }
    }

    ChainLabel {
        objectName: "healthChecksLabel"
        text: "CHECKS"
    }

    // By count: a poll rebinds the rows it keeps instead of making them anew.
    Repeater {
        model: panel.view.checks.length
        ChainRow {
            objectName: "check" + index
            width: panel.width
            label: panel.view.checks[index].label
            value: panel.view.checks[index].value
        }
    }
}
