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
            model: panel.view.findings
            FindingCard {
                objectName: "finding" + index
                width: panel.width
                finding: modelData
            }
        }
    }

    ChainLabel {
        objectName: "healthChecksLabel"
        text: "CHECKS"
    }

    Repeater {
        model: panel.view.checks
        ChainRow {
            objectName: "check" + index
            width: panel.width
            label: modelData.label
            value: modelData.value
        }
    }
}
