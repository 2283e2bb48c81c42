import QtQuick
import QuenMark

// Why the market is empty while no contract is known: not looked for yet (or contracts did not
// answer), or looked for everywhere and not there.
Column {
    id: absent
    property MarketSectionState model
    readonly property var facts: model ? model.absent : ({})

    WalletHeading {
        width: parent.width
        text: absent.facts.label || ""
        color: OrvaneTheme.attention
    }
    WalletText {
        objectName: "marketAbsentText"
        width: parent.width
        text: absent.facts.text || ""
    }
    WalletNote {
        objectName: "marketAbsentNote"
        visible: (absent.facts.note || "") !== ""
        width: parent.width
        tinted: true
        color: OrvaneTheme.attention
        text: absent.facts.note || ""
    }
    WalletNote {
        objectName: "marketAbsentError"
        visible: (absent.facts.note || "") !== "" && (absent.facts.error || "") !== ""
        width: parent.width
        tinted: true
        color: OrvaneTheme.chain.bad
        text: absent.facts.error || ""
    }
    WalletButton {
        objectName: "marketLookAgain"
        visible: absent.facts.lookAgain === true
        width: parent.width
        caption: "LOOK AGAIN"
        icon: "search"
        color: OrvaneTheme.attention
        enabled: absent.facts.looking !== true
        onClicked: absent.model.sync()
    }
}
