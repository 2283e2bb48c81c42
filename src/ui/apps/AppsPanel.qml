import QtQuick
import QuenMark

// The APPS screen: the apps of the register grouped by kind, each on its standard card or on a card
// of its own, then what the platform still lacks. The shell puts it in its scrolling list and
// re-binds `feed` on every tick of the chain feed; nothing here depends on it, so the cards (and
// the trader card's fetched state) stay.
Column {
    id: panel
    objectName: "appsPanel"

    // The root notifier, for the cards and the pages they open; the singleton unless a host gives one.
    property QtObject root: OrvaneProvider
    property var feed: null
    property AppsPanelModel model: AppsPanelModel {}

    spacing: 10

    Repeater {
        model: panel.model.rijen
        AppRij {
            required property var modelData
            required property int index
            width: panel.width
            rij: modelData
            prefix: "apps"
            plek: index
            scherm: panel.model
            root: panel.root
        }
    }
}
