import QtQuick
import QuenMark

// A stand-in for a feature that is not built yet: what it will be, what is in place and, numbered,
// what is still needed.
Column {
    id: panel

    property string title
    property string icon
    property color color: OrvaneTheme.chain.accent
    property string intro
    property var inPlace: []
    property var stillNeeded: []

    ChainHero {
        objectName: "soonHero"
        width: parent.width
        color: panel.color
        icon: panel.icon
        title: panel.title
        subtitle: "not built yet"
        trailing: ChainBadge {
            objectName: "soonBadge"
            text: "IN PROGRESS"
            color: panel.color
        }
    }

    Text {
        objectName: "soonIntro"
        width: parent.width
        topPadding: 14
        text: panel.intro
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.15
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }

    ChainLabel {
        objectName: "soonInPlaceLabel"
        text: "ALREADY IN PLACE"
        color: OrvaneTheme.chain.good
    }

    Repeater {
        model: panel.inPlace
        SoonLine {
            objectName: "soonInPlace" + index
            width: panel.width
            icon: "check"
            color: OrvaneTheme.chain.good
            text: modelData
        }
    }

    ChainLabel {
        objectName: "soonNeededLabel"
        text: "STILL NEEDED"
        color: OrvaneTheme.chain.attention
    }

    Repeater {
        model: panel.stillNeeded
        SoonLine {
            objectName: "soonNeeded" + index
            width: panel.width
            step: index + 1
            color: OrvaneTheme.chain.attention
            text: modelData
        }
    }

    Item {
        width: parent.width
        height: 16
    }
}
