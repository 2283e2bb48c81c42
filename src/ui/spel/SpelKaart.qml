import QtQuick
import QuenMark

// The game screen: full screen as a page of its own (the world page opens it), or embedded as a
// card (the DEV tab). Every text, flag and decision is SpelKaartState's; this file lays out.
Item {
    id: kaartView
    objectName: "spelKaart"

    // The root notifier: the wallet and the network service of the app.
    property QtObject root: null
    property string stad: ""
    property string tab: ""
    property bool volScherm: false
    readonly property alias model: staat
    // The page's back arrow.
    signal terug()

    implicitWidth: 480
    implicitHeight: volScherm ? 920 : (ingebed.item ? ingebed.item.implicitHeight : 0)

    readonly property color groen: OrvaneTheme.healthy
    readonly property color statusKleur: "#ff8af0ff"

    SpelKaartState {
        id: staat
        root: kaartView.root
        stad: kaartView.stad
        tab: kaartView.tab
        volScherm: kaartView.volScherm
    }
    // The first read comes after the first frame.
    Component.onCompleted: staat.start()

    SpelDialoog {
        host: staat.dialogen
    }

    Component { id: overzichtTab; SpelOverzicht { width: kaartView.width; kaart: staat } }
    Component { id: bedrijvenTab; SpelBedrijven { width: kaartView.width; kaart: staat } }
    Component { id: grondstoffenTab; SpelGrondstoffen { width: kaartView.width; kaart: staat } }
    // Full screen, the page's list shows the lots itself.
    Component { id: marktTab; SpelMarkt { width: kaartView.width; kaart: staat; lotsHier: !kaartView.volScherm } }

    Component {
        id: tabInhoud
        Column {
            width: kaartView.width
            topPadding: kaartView.volScherm ? 6 : 0
            SpelHier {
                width: kaartView.width
                kaart: staat
                // Embedded, the city block stands above the tabs; full screen, on COMPANIES.
                visible: kaartView.volScherm && staat.tabIndex === 1 && staat.hier.zichtbaar === true
            }
            // Only the tab shown is built.
            Loader {
                width: kaartView.width
                sourceComponent: [overzichtTab, bedrijvenTab, grondstoffenTab, marktTab][Math.max(0, staat.tabIndex)]
            }
        }
    }

    // ---- embedded ----
    Loader {
        id: ingebed
        width: kaartView.width
        active: !kaartView.volScherm
        sourceComponent: ingebedComponent
    }
    Component {
        id: ingebedComponent
    Column {
        objectName: "spelKaartIngebed"
        width: kaartView.width

        SpelHier { width: kaartView.width; kaart: staat }
        WalletHeading {
            objectName: "spelKaartKop"
            width: kaartView.width
            text: "GAME ON CHAIN · TESTNET"
            color: kaartView.groen
        }
        WalletText {
            width: kaartView.width
            small: true
            text: "Companies in cities: production and trade, from real QUEN stake. Test QUEN, no value."
        }
        Flow {
            objectName: "spelTabRij"
            x: 16
            width: kaartView.width - 32
            spacing: 6
            Repeater {
                model: staat.tabLabels
                WalletChip {
                    objectName: "spelTabChip" + index
                    text: modelData
                    color: index === staat.tabIndex ? kaartView.groen : "#ff101a30"
                    filled: index === staat.tabIndex
                    fillAlpha: index === staat.tabIndex ? 71 / 255 : 1
                    ink: index === staat.tabIndex ? "white" : Qt.rgba(1, 1, 1, 0.6)
                    onClicked: staat.kiesTab(index)
                }
            }
        }
        Item { width: 1; height: 6 }
        Loader {
            width: kaartView.width
            sourceComponent: tabInhoud
        }
        WalletButton {
            objectName: "spelVerversKnop"
            width: kaartView.width
            caption: "REFRESH"
            color: Qt.rgba(1, 1, 1, 0.54)
            icon: "refresh"
            enabled: !staat.bezig
            onClicked: staat.verversKnop()
        }
        WalletText {
            objectName: "spelStatus"
            visible: staat.status !== ""
            width: kaartView.width
            small: true
            color: kaartView.statusKleur
            text: staat.status
        }
    }

    }

    // ---- full screen ----
    Loader {
        anchors.fill: parent
        active: kaartView.volScherm
        sourceComponent: paginaComponent
    }
    Component {
        id: paginaComponent
    Rectangle {
        id: pagina
        objectName: "spelKaartPagina"
        color: OrvaneTheme.pageBackground

        // Taps never reach what lies under the page.
        MouseArea { anchors.fill: parent }

        Rectangle {
            id: appBar
            objectName: "spelAppBar"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 52
            color: OrvaneTheme.pageBackground

            WalletIcon {
                objectName: "spelTerug"
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                name: "arrowLeft"
                color: "white"
                MouseArea { anchors.fill: parent; anchors.margins: -12; onClicked: kaartView.terug() }
            }
            Text {
                objectName: "spelAppBarTitel"
                x: 50
                anchors.verticalCenter: parent.verticalCenter
                text: "GAME ON CHAIN"
                textFormat: Text.PlainText
                color: kaartView.groen
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: 14
                font.letterSpacing: 2
            }
            WalletIcon {
                id: verversIcoon
                objectName: "spelAppBarVervers"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                name: "refresh"
                color: staat.bezig ? OrvaneTheme.wallet.faint : "white"
                // The tooltip's text, for the pointer and for tests.
                property string tip: "read the chain again"
                // The pointer rests on the button (its whole tap area), busy or not: the tip tells
                // what the button does even while it cannot be pressed.
                readonly property bool tipShown: tipHover.hovered && !tipPressed
                property bool tipPressed: false
                Item {
                    anchors.fill: parent
                    anchors.margins: -12
                    HoverHandler {
                        id: tipHover
                        onHoveredChanged: verversIcoon.tipPressed = false
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -12
                    enabled: !staat.bezig
                    onPressed: verversIcoon.tipPressed = true
                    onClicked: staat.verversKnop()
                }
            }
        }

        // The tab bar: the four labels, the chosen one white and bold over a green line.
        Row {
            id: tabBar
            objectName: "spelTabBar"
            anchors { left: parent.left; right: parent.right; top: appBar.bottom }
            height: 42
            Repeater {
                model: staat.tabLabels
                Item {
                    objectName: "spelTab" + index
                    width: tabBar.width / 4
                    height: tabBar.height
                    Text {
                        anchors.centerIn: parent
                        text: modelData
                        textFormat: Text.PlainText
                        color: index === staat.tabIndex ? "white" : Qt.rgba(1, 1, 1, 0.54)
                        font.family: OrvaneTheme.fontTitle
                        font.weight: index === staat.tabIndex ? Font.Bold : Font.Normal
                        font.pixelSize: 10
                        font.letterSpacing: 1
                    }
                    Rectangle {
                        visible: index === staat.tabIndex
                        anchors.bottom: parent.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: parent.width - 16
                        height: 2
                        color: kaartView.groen
                    }
                    MouseArea { anchors.fill: parent; onClicked: staat.kiesTab(index) }
                }
            }
        }

        // While busy: a thin bar that runs along, stepped with the app's other slow animations.
        Item {
            id: voortgang
            objectName: "spelVoortgang"
            anchors { left: parent.left; right: parent.right; top: tabBar.bottom }
            height: staat.bezig ? 2 : 0
            clip: true
            SteppedPhase {
                id: fase
                period: 1400
                running: staat.bezig && voortgang.visible
            }
            Rectangle {
                x: (fase.phase * 1.4 - 0.4) * voortgang.width
                width: voortgang.width * 0.4
                height: 2
                color: kaartView.groen
            }
        }

        Rectangle {
            id: statusStrook
            objectName: "spelStatusStrook"
            anchors { left: parent.left; right: parent.right; top: voortgang.bottom }
            visible: staat.status !== ""
            height: visible ? statusTekst.implicitHeight + 16 : 0
            color: OrvaneTheme.surface
            Text {
                id: statusTekst
                objectName: "spelStatusVol"
                x: 16
                y: 8
                width: parent.width - 32
                text: staat.status
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: kaartView.statusKleur
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 11
            }
        }

        // The tab page: a list that can always be pulled; a pull past the mark reads again. On
        // MARKET the lots are the list's own rows, built only where they are seen.
        ListView {
            id: lijst
            objectName: "spelTabPagina"
            anchors { left: parent.left; right: parent.right; top: statusStrook.bottom; bottom: parent.bottom }
            boundsBehavior: Flickable.DragOverBounds
            clip: true
            readonly property real trek: Math.max(0, -verticalOvershoot)
            readonly property real drempel: 70
            onDragEnded: if (trek >= drempel) staat.verversKnop()

            header: Loader {
                width: lijst.width
                sourceComponent: tabInhoud
            }
            model: staat.tabIndex === 3 ? staat.lots : []
            delegate: SpelLot {
                width: lijst.width
                kaart: staat
                plek: index
                info: modelData
            }
            footer: Item { width: 1; height: 32 }
        }

        // The pull's mark: a ring that fills as it is pulled, in the accent green.
        Rectangle {
            objectName: "spelTrek"
            visible: lijst.trek > 4
            x: (parent.width - width) / 2
            y: lijst.y + Math.min(lijst.trek, lijst.drempel) / 2 - height / 2 + 4
            width: 30
            height: 30
            radius: 15
            color: OrvaneTheme.surface
            Rectangle {
                anchors.centerIn: parent
                width: 16 * Math.min(1, lijst.trek / lijst.drempel)
                height: width
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: kaartView.groen
            }
        }

        // The refresh button's tooltip, as the toolkit draws one: a grey box under the button that
        // appears while the pointer rests on it and goes when it leaves or presses, kept inside the
        // page at the right edge.
        Rectangle {
            objectName: "spelAppBarVerversTip"
            readonly property real midden: appBar.x + verversIcoon.x + verversIcoon.width / 2
            visible: opacity > 0
            opacity: verversIcoon.tipShown ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 150 } }
            z: 10
            x: Math.max(8, Math.min(pagina.width - width - 8, midden - width / 2))
            y: appBar.y + verversIcoon.y + verversIcoon.height / 2 + 24
            width: verversTipTekst.implicitWidth + 16
            height: 24
            radius: 4
            color: "#e6616161"
            Text {
                id: verversTipTekst
                objectName: "spelAppBarVerversTipText"
                anchors.centerIn: parent
                text: verversIcoon.tip
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 12
            }
        }

        Keys.onEscapePressed: kaartView.terug()
    }
    }
}
