import QtQuick
import QtQuick.Controls
import QuenMark

// The trading bot's dashboard, a full page over the shell: the tab bar, the status line and the
// current tab's rows; in the app bar the refresh (a ring while a fetch or a change runs). The
// documents are fetched once after the first frame; the PROOF page and the two dialogs (stake,
// knob value) open from here. Every decision is TraderScreenState's.
AppPage {
    id: page
    objectName: "traderScreen"

    // The root notifier, whose network service the page uses.
    property QtObject root: OrvaneProvider
    readonly property alias model: screenState

    title: "ORVANE TRADER"

    TraderScreenState {
        id: screenState
        root: page.root
        onBewijs: (rijen) => Pages.push(proofPage, { rijen: rijen })
    }

    Component.onCompleted: screenState.start()

    action: Component {
        Item {
            objectName: "traderRefresh"
            AppRing {
                objectName: "traderBusy"
                anchors.centerIn: parent
                visible: screenState.bezig
                color: OrvaneTheme.accent
            }
            WalletIcon {
                anchors.centerIn: parent
                visible: !screenState.bezig
                width: 18
                height: 18
                name: "refresh"
                color: OrvaneTheme.accent
            }
            MouseArea {
                anchors.fill: parent
                enabled: !screenState.bezig
                onClicked: screenState.haal()
            }
        }
    }

    SectionTabs {
        id: tabs
        objectName: "traderTabs"
        x: 12
        y: 12
        width: parent.width - 24
        labels: screenState.bladLabels
        icons: screenState.bladIconen
        index: screenState.bladIndex
        accent: "#ff1fe39a"
        onSelect: (i) => screenState.kiesBlad(i)
    }

    Text {
        id: statusLine
        objectName: "traderStatus"
        anchors.top: tabs.bottom
        anchors.topMargin: 6
        x: 14
        width: parent.width - 28
        visible: screenState.status !== ""
        height: visible ? implicitHeight : 0
        text: screenState.status
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: screenState.statusKleur
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }

    ListView {
        id: list
        objectName: "traderList"
        anchors.top: statusLine.visible ? statusLine.bottom : tabs.bottom
        anchors.topMargin: 10
        anchors.bottom: parent.bottom
        x: 14
        width: parent.width - 28
        clip: true
        spacing: 10
        boundsBehavior: Flickable.StopAtBounds
        model: screenState.rijen
        delegate: AppRij {
            width: ListView.view.width
            rij: model.rij
            prefix: "trader"
            plek: index
            scherm: screenState
            root: page.root
        }
        footer: Item { height: 40 }
    }

    // The stake and knob dialogs: one dialog, filled from the state's open question.
    readonly property var vraag: screenState.dialoog
    onVraagChanged: vraag.open ? dialog.open() : dialog.close()

    Dialog {
        id: dialog
        objectName: "traderDialog"
        parent: Overlay.overlay
        modal: true
        x: (parent ? parent.width - width : 0) / 2
        y: (parent ? parent.height - height : 0) / 3
        width: Math.min(parent ? parent.width - 40 : 400, 400)
        padding: 18
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        property bool answered: false

        onAboutToShow: {
            answered = false
            field.text = page.vraag.tekst || ""
        }
        onOpened: field.forceActiveFocus()
        // Dismissed without a button: no answer.
        onClosed: if (!answered && page.vraag.open) screenState.beantwoord(false, "")

        function answer(ok) {
            answered = true
            screenState.beantwoord(ok, field.text)
        }

        background: Rectangle {
            color: "#ff0c1426"
            radius: 14
            border.width: 1
            border.color: OrvaneTheme.hairline
        }

        contentItem: Column {
            spacing: 10
            Text {
                objectName: "traderDialogTitle"
                width: parent.width
                text: page.vraag.titel || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "white"
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 13
                font.bold: true
            }
            Text {
                objectName: "traderDialogUitleg"
                visible: text !== ""
                width: parent.width
                text: page.vraag.uitleg || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Qt.rgba(1, 1, 1, 0.6)
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
            Rectangle {
                width: parent.width
                height: 40
                radius: 8
                color: OrvaneTheme.inputFill
                border.width: 1
                border.color: field.activeFocus ? OrvaneTheme.accent : OrvaneTheme.hairline
                Text {
                    id: prefix
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text !== ""
                    text: page.vraag.voor || ""
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.54)
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 13
                }
                TextInput {
                    id: field
                    objectName: "traderDialogField"
                    anchors.left: prefix.visible ? prefix.right : parent.left
                    anchors.leftMargin: prefix.visible ? 2 : 10
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    clip: true
                    color: "white"
                    selectionColor: OrvaneTheme.accent
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 13
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    onAccepted: dialog.answer(true)
                }
            }
            Text {
                objectName: "traderDialogHulp"
                visible: text !== ""
                width: parent.width
                text: page.vraag.hulp || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 9
            }
            Row {
                width: parent.width
                spacing: 6
                WalletButton {
                    objectName: "traderDialogCancel"
                    width: (parent.width - 6) / 2
                    compact: true
                    caption: "CANCEL"
                    color: OrvaneTheme.lavender
                    onClicked: dialog.answer(false)
                }
                WalletButton {
                    objectName: "traderDialogOk"
                    width: (parent.width - 6) / 2
                    compact: true
                    caption: page.vraag.knop || ""
                    color: OrvaneTheme.accent
                    onClicked: dialog.answer(true)
                }
            }
        }
    }

    // The PROOF page: SEALED's rows as they stood when it opened.
    Component {
        id: proofPage
        AppPage {
            id: proof
            objectName: "traderProof"
            title: "PROOF"
            property var rijen: []
            ListView {
                objectName: "traderProofList"
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                topMargin: 14
                clip: true
                spacing: 10
                boundsBehavior: Flickable.StopAtBounds
                model: proof.rijen
                delegate: AppRij {
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    rij: modelData
                    prefix: "proof"
                    plek: index
                }
                footer: Item { height: 40 }
            }
        }
    }
}
