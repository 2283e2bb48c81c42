import QtQuick
import QuenMark

// One knob of TUNING: its key, the release badge when it is pinned, the control of its kind (a
// switch, choice chips, or the value with an edit icon), what it does, who set it and its range.
// While a change runs every control is inert.
Rectangle {
    id: card

    property var rij: ({})
    property QtObject scherm: null

    readonly property bool actief: rij.actief === true

    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: "#66060b17"
    border.width: 1
    border.color: rij.rand

    Column {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 6

        Item {
            width: parent.width
            height: 24
            Text {
                objectName: card.objectName ? card.objectName + "Naam" : ""
                anchors.left: parent.left
                anchors.right: controls.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: card.rij.naam
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "white"
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 11
                font.bold: true
            }
            Row {
                id: controls
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Item {
                    objectName: card.objectName ? card.objectName + "Vrij" : ""
                    visible: card.rij.vast === true
                    anchors.verticalCenter: parent.verticalCenter
                    width: release.implicitWidth
                    height: 24
                    ChainBadge {
                        id: release
                        anchors.verticalCenter: parent.verticalCenter
                        text: "PINNED · RELEASE"
                        color: "#ffffb524"
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: card.actief
                        onClicked: card.scherm.laatVrij(card.rij.index)
                    }
                }

                // A yes-or-no knob: a switch.
                Rectangle {
                    objectName: card.objectName ? card.objectName + "Schakelaar" : ""
                    visible: card.rij.knopSoort === "ja_nee"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36
                    height: 20
                    radius: 10
                    opacity: card.actief ? 1 : 0.5
                    color: card.rij.aan ? Qt.rgba(0.12, 0.89, 0.6, 0.35) : Qt.rgba(1, 1, 1, 0.1)
                    border.width: 1
                    border.color: card.rij.aan ? "#ff1fe39a" : Qt.rgba(1, 1, 1, 0.24)
                    Rectangle {
                        x: card.rij.aan ? parent.width - width - 3 : 3
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        radius: 7
                        color: card.rij.aan ? "#ff1fe39a" : Qt.rgba(1, 1, 1, 0.54)
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: card.actief
                        onClicked: card.scherm.schakel(card.rij.index, !card.rij.aan)
                    }
                }

                // A number knob: its value and the edit icon.
                Text {
                    objectName: card.objectName ? card.objectName + "Waarde" : ""
                    visible: card.rij.knopSoort === "getal"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, column.width * 0.45)
                    text: card.rij.waarde
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: card.rij.waardeKleur
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 11
                }
                Item {
                    objectName: card.objectName ? card.objectName + "Bewerk" : ""
                    visible: card.rij.knopSoort === "getal"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    WalletIcon {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        name: "pencil"
                        color: card.actief ? OrvaneTheme.accent : Qt.rgba(1, 1, 1, 0.24)
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: card.actief
                        onClicked: card.scherm.bewerk(card.rij.index)
                    }
                }
            }
        }

        // A choice knob: one chip per choice, the one in force green.
        Flow {
            visible: card.rij.knopSoort === "keuze"
            width: parent.width
            spacing: 6
            Repeater {
                model: card.rij.keuzes
                Item {
                    required property var modelData
                    required property int index
                    objectName: card.objectName ? card.objectName + "Keuze" + index : ""
                    width: choice.implicitWidth + 4
                    height: choice.implicitHeight + 8
                    ChainBadge {
                        id: choice
                        anchors.centerIn: parent
                        text: modelData.label
                        color: modelData.kleur
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: card.actief
                        onClicked: card.scherm.kiesKeuze(card.rij.index, index)
                    }
                }
            }
        }

        Text {
            objectName: card.objectName ? card.objectName + "Uitleg" : ""
            visible: text !== ""
            width: parent.width
            text: card.rij.uitleg
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }
        Text {
            objectName: card.objectName ? card.objectName + "Notitie" : ""
            width: parent.width
            text: card.rij.notitie
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: card.rij.notitieKleur
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }
        Text {
            objectName: card.objectName ? card.objectName + "Bereik" : ""
            visible: text !== ""
            width: parent.width
            text: card.rij.bereik
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Qt.rgba(1, 1, 1, 0.24)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 9
        }
    }
}
