import QtQuick
import QuenMark

// The decentralised trader's page: fixed texts on what it would take.
AppPage {
    id: page
    objectName: "defiScreen"

    // Handed in by the card that opens the page; the page reads nothing.
    property QtObject root: null

    title: "DEFI TRADER"

    DefiScreenModel { id: defi }

    ListView {
        objectName: "defiList"
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        topMargin: 14
        clip: true
        spacing: 10
        boundsBehavior: Flickable.StopAtBounds
        model: defi.rijen
        delegate: AppRij {
            required property var modelData
            required property int index
            width: ListView.view.width
            rij: modelData
            prefix: "defi"
            plek: index
        }
        footer: Item { height: 40 }
    }
}
