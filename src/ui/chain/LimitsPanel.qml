import QtQuick
import QuenMark

// What the assistant may and may not do with the chain: a fixed text, no feed and no frame.
Column {
    id: panel

    ChainHero {
        objectName: "limitsHero"
        width: panel.width
        color: OrvaneTheme.chain.figures
        icon: "shield"
        title: "LIMITS OF ORVANE"
        subtitle: "what he may do with the chain, and what he may not"
    }

    Text {
        objectName: "limitsIntro"
        width: panel.width
        topPadding: 14
        text: "An agent that can rewrite the consensus rules abolishes the consensus. That is why the line runs here and not somewhere else."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.15
        color: OrvaneTheme.chain.dim
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }

    ChainLabel {
        objectName: "limitsMayLabel"
        text: "MAY"
        color: OrvaneTheme.chain.good
    }

    Repeater {
        model: [
            ["look and measure", "height, blocks, balances, whose turn it is"],
            ["diagnose", "compare block hashes, spot a split, raise the alarm"],
            ["restart a node", "restores a known state, changes no rules"],
            ["prepare an upgrade", "build, run tests, stage it for your approval"]
        ]
        LimitRule {
            objectName: "limitsMay" + index
            width: panel.width
            icon: "check"
            color: OrvaneTheme.chain.good
            rule: modelData[0]
            explanation: modelData[1]
        }
    }

    ChainLabel {
        objectName: "limitsMayNotLabel"
        text: "MAY NOT"
        color: OrvaneTheme.chain.bad
    }

    Repeater {
        model: [
            ["roll out a new binary", "those are the consensus rules themselves"],
            ["change the validator set", "decides who may produce blocks"],
            ["touch genesis", "a different genesis is a different chain"],
            ["both validators at once", "then nobody is left to disagree"]
        ]
        LimitRule {
            objectName: "limitsMayNot" + index
            width: panel.width
            icon: "block"
            color: OrvaneTheme.chain.bad
            rule: modelData[0]
            explanation: modelData[1]
        }
    }

    Text {
        objectName: "limitsClosing"
        width: panel.width
        topPadding: 14
        bottomPadding: 12
        text: "This line lives in code today. Once the machine understands capabilities it becomes a rule he cannot break."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.15
        color: OrvaneTheme.chain.dimmer
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 9
    }
}
