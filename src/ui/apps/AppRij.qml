import QtQuick
import QuenMark

// One row of an app screen, drawn by its kind ("soort"): the screens' models give every row its
// finished texts and colours, so this only lays them out. `scherm` is the screen's state, which
// the rows' controls call. Texts from outside are plain text everywhere.
Loader {
    id: host

    property var rij: ({})
    property QtObject scherm: null
    // The root notifier, handed to the cards and pages the row opens.
    property QtObject root: null
    // The row's name (for tests): the screen's prefix and its place in the list.
    property string prefix: "rij"
    property int plek: 0

    readonly property string naam: prefix + plek

    sourceComponent: {
        switch (rij.soort) {
        case "hero": return hero
        case "uitleg": return uitleg
        case "tekst": return tekst
        case "label": return label
        case "punt": return punt
        case "ruimte": return ruimte
        case "kaartje": return kaartje
        case "eigen": return eigen
        case "wacht": return wacht
        case "kaart": return kaart
        case "rij": return chainRow
        case "chips": return chips
        case "zegel": return zegel
        case "bewijs": return bewijs
        case "hartslag": return hartslag
        case "stil": return stil
        case "positie": return positie
        case "dag": return dag
        case "verrichting": return verrichting
        case "laatste": return laatste
        case "stap": return stap
        case "kopieer": return kopieer
        case "bolletje": return bolletje
        case "knop": return knop
        default: return ruimte
        }
    }

    Component {
        id: hero
        ChainHero {
            objectName: host.naam
            color: host.rij.kleur
            title: host.rij.titel
            subtitle: host.rij.ondertitel || ""
            icon: host.rij.icoon || "hexagon"
            trailing: (host.rij.badge || "") !== "" ? heroBadge : null
            kpis: host.rij.figuren || []
            ChainBadge {
                id: heroBadge
                objectName: host.naam + "Badge"
                visible: (host.rij.badge || "") !== ""
                text: host.rij.badge || ""
                color: host.rij.badgeKleur || "white"
            }
        }
    }

    Component {
        id: uitleg
        Uitleg {
            objectName: host.naam
            tekst: host.rij.tekst
        }
    }

    Component {
        id: tekst
        Tekst {
            objectName: host.naam
            tekst: host.rij.tekst
            kleur: host.rij.kleur || Qt.rgba(1, 1, 1, 0.6)
            grootte: host.rij.grootte || 10
            regel: host.rij.regel || 1.6
        }
    }

    Component {
        id: label
        ChainLabel {
            objectName: host.naam
            text: host.rij.tekst
            color: host.rij.kleur
        }
    }

    Component {
        id: punt
        Punt {
            objectName: host.naam
            tekst: host.rij.tekst
            kleur: host.rij.kleur
            icoon: host.rij.icoon
            tekstKleur: host.rij.tekstKleur || Qt.rgba(1, 1, 1, 0.6)
        }
    }

    Component {
        id: ruimte
        Item {
            height: host.rij.hoogte || 0
        }
    }

    Component {
        id: kaartje
        AppKaartje {
            objectName: host.naam
            rij: host.rij
            root: host.root
        }
    }

    // A card of the app's own in place of the standard one; it reaches the network through the
    // screen's root notifier.
    Component {
        id: eigen
        Loader {
            objectName: host.naam
            Component.onCompleted: setSource(host.rij.kaart, { root: host.root })
        }
    }

    Component {
        id: wacht
        Item {
            objectName: host.naam
            implicitHeight: waitText.implicitHeight + 48
            Row {
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 10
                AppRing {
                    anchors.verticalCenter: parent.verticalCenter
                    color: Qt.rgba(1, 1, 1, 0.38)
                }
                Text {
                    id: waitText
                    objectName: host.naam + "Text"
                    width: parent.width - 23
                    text: host.rij.tekst
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Qt.rgba(1, 1, 1, 0.38)
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
            }
        }
    }

    Component {
        id: kaart
        AppNoteCard {
            objectName: host.naam
            tint: host.rij.kleur
            title: host.rij.titel
            text: host.rij.tekst
        }
    }

    Component {
        id: chainRow
        ChainRow {
            objectName: host.naam
            label: host.rij.label
            value: host.rij.waarde
            color: host.rij.kleur
            mono: host.rij.mono !== false
        }
    }

    Component {
        id: chips
        Flow {
            objectName: host.naam
            spacing: 6
            Repeater {
                model: host.rij.keuzes
                Item {
                    required property var modelData
                    required property int index
                    objectName: host.naam + "Chip" + index
                    width: chip.implicitWidth + 6
                    height: chip.implicitHeight + 8
                    ChainBadge {
                        id: chip
                        anchors.centerIn: parent
                        text: modelData.label
                        color: modelData.kleur
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: host.rij.actief
                        onClicked: host.scherm.kiesChip(host.rij.wie, modelData.id)
                    }
                }
            }
        }
    }

    Component {
        id: zegel
        TraderZegelRegel {
            objectName: host.naam
            rij: host.rij
        }
    }

    Component {
        id: bewijs
        Rectangle {
            objectName: host.naam
            implicitHeight: proofRow.implicitHeight + 24
            radius: 10
            color: "#66060b17"
            border.width: 1
            border.color: host.rij.rand
            Row {
                id: proofRow
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 10
                HudIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    name: "verified"
                    color: host.rij.icoonKleur
                }
                Text {
                    objectName: host.naam + "Text"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 26 - 24
                    text: host.rij.tekst
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Qt.rgba(1, 1, 1, 0.54)
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
                WalletIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    name: "chevronRight"
                    color: Qt.rgba(1, 1, 1, 0.38)
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: host.scherm.openBewijs()
            }
        }
    }

    Component {
        id: hartslag
        TraderHartslag {
            objectName: host.naam
            rij: host.rij
        }
    }

    Component {
        id: stil
        Item {
            objectName: host.naam
            implicitHeight: 40
            HudIcon {
                id: quietIcon
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: "hourglass"
                color: Qt.rgba(1, 1, 1, 0.38)
            }
            Text {
                objectName: host.naam + "Text"
                anchors.left: quietIcon.right
                anchors.leftMargin: 8
                anchors.right: quietRight.left
                anchors.verticalCenter: parent.verticalCenter
                text: host.rij.tekst
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
            Text {
                id: quietRight
                objectName: host.naam + "Right"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: host.rij.rechts
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.54)
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
        }
    }

    Component {
        id: positie
        TraderHandel {
            objectName: host.naam
            rij: host.rij
        }
    }

    Component {
        id: dag
        Item {
            objectName: host.naam
            implicitHeight: 26
            Text {
                id: dayText
                objectName: host.naam + "Dag"
                width: 78
                anchors.verticalCenter: parent.verticalCenter
                text: host.rij.dag
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Qt.rgba(1, 1, 1, 0.7)
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
            Text {
                objectName: host.naam + "Won"
                anchors.left: dayText.right
                anchors.right: daySum.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: host.rij.gewonnen
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 9
            }
            Text {
                id: daySum
                objectName: host.naam + "Som"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: host.rij.som
                textFormat: Text.PlainText
                color: host.rij.somKleur
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
        }
    }

    Component {
        id: verrichting
        TraderHandel {
            objectName: host.naam
            rij: host.rij
            tikbaar: true
            onTapped: host.scherm.klapOm(host.rij.index)
        }
    }

    Component {
        id: laatste
        TraderHandel {
            objectName: host.naam
            rij: host.rij
        }
    }

    Component {
        id: stap
        Rectangle {
            objectName: host.naam
            implicitHeight: Math.max(stepRing.height, stepColumn.implicitHeight) + 24
            radius: 10
            color: "#66060b17"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.12)
            Rectangle {
                id: stepRing
                x: 12
                y: 12
                width: 22
                height: 22
                radius: 11
                color: "transparent"
                border.width: 1.5
                border.color: OrvaneTheme.accent
                Text {
                    anchors.centerIn: parent
                    text: host.rij.nummer
                    textFormat: Text.PlainText
                    color: OrvaneTheme.accent
                    font.family: OrvaneTheme.fontTitle
                    font.pixelSize: 9
                    font.bold: true
                }
            }
            Column {
                id: stepColumn
                x: 46
                y: 12
                width: parent.width - 58
                spacing: 5
                Text {
                    objectName: host.naam + "Title"
                    width: parent.width
                    text: host.rij.titel
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "white"
                    font.family: OrvaneTheme.fontBody
                    font.pixelSize: 14
                    font.bold: true
                }
                Text {
                    objectName: host.naam + "Text"
                    width: parent.width
                    text: host.rij.tekst
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.5
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
            }
        }
    }

    Component {
        id: kopieer
        Rectangle {
            objectName: host.naam
            implicitHeight: copyColumn.implicitHeight + 20
            radius: 10
            color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.06)
            border.width: 1
            border.color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.25)
            Column {
                id: copyColumn
                x: 12
                y: 10
                width: parent.width - 24 - 40
                spacing: 3
                Text {
                    text: host.rij.label
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.45)
                    font.family: OrvaneTheme.fontTitle
                    font.pixelSize: 7
                    font.letterSpacing: 1.2
                }
                Text {
                    objectName: host.naam + "Value"
                    width: parent.width
                    text: host.rij.waarde
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    color: "white"
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 11
                }
            }
            Item {
                objectName: host.naam + "Copy"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                WalletIcon {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    name: "copy"
                    color: OrvaneTheme.accent
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: host.scherm.kopieer(host.rij.label, host.rij.waarde)
                }
            }
        }
    }

    Component {
        id: bolletje
        Item {
            objectName: host.naam
            implicitHeight: bulletText.implicitHeight + 6
            Rectangle {
                x: 4
                y: 5
                width: 7
                height: 7
                radius: 3.5
                color: "transparent"
                border.width: 1.5
                border.color: "#ffff5cb4"
            }
            Text {
                id: bulletText
                objectName: host.naam + "Text"
                x: 20
                width: parent.width - 20
                text: host.rij.tekst
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.45
                color: Qt.rgba(1, 1, 1, 0.6)
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
        }
    }

    Component {
        id: knop
        TraderKnop {
            objectName: host.naam
            rij: host.rij
            scherm: host.scherm
        }
    }
}
