import QtQuick
import QuenMark

// A new phrase, shown once: its words numbered from 1, COPY, and the confirmation.
Column {
    id: view
    objectName: "writeItDownView"
    property WalletPanelState model

    Item { width: 1; height: 12 }
    ChainHero {
        x: 16
        width: view.width - 32
        color: OrvaneTheme.attention
        title: "WRITE THIS DOWN"
        subtitle: "this is the only copy"
        icon: "document"
        trailing: ChainBadge { text: "ONCE"; color: OrvaneTheme.attention }
    }
    WalletText {
        width: view.width
        text: "These twelve words are your wallet. On paper, somewhere nobody else gets to. Not in a photo, not in a chat to yourself, not in a note that syncs to a cloud — anyone who reads them owns everything in here, forever."
    }
    Item {
        width: view.width
        height: box.height + 16
        Rectangle {
            id: box
            x: 16
            y: 8
            width: parent.width - 32
            height: words.implicitHeight + 28
            radius: 12
            color: Qt.rgba(OrvaneTheme.attention.r, OrvaneTheme.attention.g, OrvaneTheme.attention.b, 0.07)
            border.width: 1
            border.color: Qt.rgba(OrvaneTheme.attention.r, OrvaneTheme.attention.g, OrvaneTheme.attention.b, 0.35)
            Flow {
                id: words
                objectName: "phraseWords"
                x: 14
                y: 14
                width: parent.width - 28
                spacing: 8
                Repeater {
                    model: view.model.phraseWords
                    Row {
                        objectName: "phraseWord" + index
                        width: (words.width - 16) / 3
                        spacing: 6
                        Text {
                            objectName: "phraseWordNumber" + index
                            width: 18
                            horizontalAlignment: Text.AlignRight
                            text: index + 1
                            color: Qt.rgba(OrvaneTheme.attention.r, OrvaneTheme.attention.g, OrvaneTheme.attention.b, 0.55)
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 10
                            anchors.baseline: word.baseline
                        }
                        Text {
                            id: word
                            objectName: "phraseWordText" + index
                            text: modelData
                            textFormat: Text.PlainText
                            color: OrvaneTheme.attention
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 13
                        }
                    }
                }
            }
        }
    }
    WalletButton {
        objectName: "copyPhraseButton"
        width: view.width
        caption: "COPY"
        color: OrvaneTheme.attention
        icon: "copy"
        onClicked: view.model.copyPhrase()
    }
    WalletButton {
        objectName: "writtenDownButton"
        width: view.width
        caption: "I HAVE WRITTEN IT DOWN"
        color: OrvaneTheme.healthy
        icon: "note"
        onClicked: view.model.confirmWrittenDown()
    }
    WalletNote {
        objectName: "writeItDownStatus"
        visible: view.model.status !== ""
        width: view.width
        text: view.model.status
    }
}
