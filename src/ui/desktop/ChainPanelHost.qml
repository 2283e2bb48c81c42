import QtQuick
import QuenMark

// One chain feed panel ("consensus", "health", "blocks" or "accounts") whose view is made afresh
// from the feed every time the feed notifies.
Loader {
    id: host

    property QtObject feed: null
    property string kind
    property int rows: 0
    property var view: make()

    function make() {
        switch (kind) {
        case "consensus": return ChainPanels.consensus(feed)
        case "health": return ChainPanels.health(feed)
        case "blocks": return ChainPanels.blocks(feed, rows)
        default: return ChainPanels.accounts(feed, rows)
        }
    }

    Connections {
        target: host.feed
        function onChanged() { host.view = host.make() }
    }

    sourceComponent: ({ consensus: consensus, health: health, blocks: blocks, accounts: accounts })[kind] || null

    Component { id: consensus; ConsensusPanel { width: host.width; view: host.view } }
    Component { id: health; HealthPanel { width: host.width; view: host.view } }
    Component { id: blocks; BlocksPanel { width: host.width; view: host.view } }
    Component { id: accounts; AccountsPanel { width: host.width; view: host.view } }
}
