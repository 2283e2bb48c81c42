import QtQuick
import QuenMark

// The trader's card in the APPS register: its running state, the seal chain, the open positions and
// the last closed trade, fetched once after the card's first frame. A tap opens the dashboard.
Rectangle {
    id: card
    objectName: "traderApp"

    // The root notifier, whose network service the card and the dashboard use.
    property QtObject root: null
    readonly property alias model: appState

    implicitHeight: column.implicitHeight + 28
    radius: 12
    color: "#66060b17"
    border.width: 1
    border.color: Qt.rgba(appState.accent.r, appState.accent.g, appState.accent.b, 0.28)

    TraderAppState {
        id: appState
        root: card.root
    }

    Component.onCompleted: appState.start()

    Column {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 8

        Item {
            width: parent.width
            height: 18
            HudIcon {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: "lineChart"
                color: "#ff1fe39a"
            }
            Text {
                anchors.left: icon.right
                anchors.leftMargin: 10
                anchors.right: end.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "ORVANE TRADER"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "white"
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 11
                font.bold: true
                font.letterSpacing: 1.4
            }
            Item {
                id: end
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: appState.laden ? 13 : badge.implicitWidth
                height: badge.implicitHeight
                AppRing {
                    objectName: "traderAppRing"
                    anchors.centerIn: parent
                    visible: appState.laden
                    color: "#ff1fe39a"
                }
                ChainBadge {
                    id: badge
                    objectName: "traderAppBadge"
                    anchors.right: parent.right
                    visible: !appState.laden
                    text: appState.badge
                    color: appState.badgeKleur
                }
            }
        }

        Text {
            width: parent.width
            text: "Trades perps on Bybit and seals every decision as it is made."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Qt.rgba(1, 1, 1, 0.54)
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 10
        }

        Repeater {
            model: appState.feiten
            Item {
                required property var modelData
                required property int index
                objectName: "traderAppFact" + index
                width: column.width
                height: 16
                AppIcoon {
                    id: factIcon
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    name: modelData.icoon
                    color: modelData.kleur
                }
                Text {
                    objectName: "traderAppFactText" + index
                    anchors.left: factIcon.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.tekst
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
            }
        }

        Item {
            width: parent.width
            height: 18
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "OPEN"
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 7
                font.letterSpacing: 1.4
            }
            WalletIcon {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: "chevronRight"
                color: Qt.rgba(1, 1, 1, 0.38)
            }
        }
    }

    MouseArea {
        objectName: "traderAppTap"
        anchors.fill: parent
        onClicked: Pages.push("qrc:/QuenMark/apps/TraderScreen.qml", { root: card.root })
    }
}
