import QtQuick
import QuenMark

// The body of one tab, chosen by its label. Bodies of other screens are placeholders until they
// are built.
Column {
    id: body
    property WalletPanelState model
    property string label
    // The tab's own status note where it has one (the pool's), for a host that brings it into view.
    readonly property Item statusNote: tab.item ? (tab.item.statusNote || null) : null

    // Only the tab shown is built, from its file: a file loads every file it names, and the tabs
    // together name most of the wallet (the DEV tab's game card Qt Quick Controls too). A tab's
    // model is made here, bound to the panel's state, and goes with its tab.
    readonly property string shown: label === "ACTIVITY" && !model.ownChain ? "FOREIGN" : label
    onShownChanged: tab.show()
    Loader {
        id: tab
        width: body.width
        property string built: ""
        property QtObject tabModel: null
        Component.onCompleted: show()
        function show() {
            if (built === body.shown)
                return
            built = body.shown
            source = ""
            if (tabModel)
                tabModel.destroy()
            tabModel = null
            const models = { ASSETS: assets, ACTIVITY: activity, RECEIVE: receive, PRIVATE: pool, SAFETY: safety }
            if (models[built])
                tabModel = models[built].createObject(body)
            switch (built) {
            case "SEND": setSource(Qt.resolvedUrl("SendTab.qml"), { model: body.model }); break
            case "ASSETS": setSource(Qt.resolvedUrl("AssetsTab.qml"), { model: tabModel }); break
            case "ACTIVITY": setSource(Qt.resolvedUrl("ActivityTab.qml"), { model: tabModel }); break
            case "RECEIVE": setSource(Qt.resolvedUrl("ReceiveTab.qml"), { model: tabModel }); break
            case "PRIVATE":
                setSource(Qt.resolvedUrl("PoolTab.qml"), { model: tabModel, viaOnion: body.model.viaOnion })
                if (item)
                    item.viaOnion = Qt.binding(() => body.model.viaOnion)
                break
            case "SAFETY": setSource(Qt.resolvedUrl("SafetyTab.qml"), { model: tabModel }); break
            case "DEV": setSource(Qt.resolvedUrl("DevTab.qml"), { panel: body.model }); break
            case "FOREIGN":
                setSource(Qt.resolvedUrl("ForeignActivity.qml"), { chainName: body.model.chainName })
                if (item)
                    item.chainName = Qt.binding(() => body.model.chainName)
                break
            default:
                setSource(Qt.resolvedUrl("TabPlaceholder.qml"), { label: body.label })
                if (item)
                    item.label = Qt.binding(() => body.label)
            }
        }
    }
    Component {
        id: assets
        AssetsTabModel {
            tokenBook: body.model.tokenBook
            nftBook: body.model.nftBook
            balance: body.model.balance
            symbol: body.model.chainSymbol
            chainName: body.model.chainName
            ownChain: body.model.ownChain
            followsTokens: body.model.followsTokens
            hasMarket: body.model.hasMarket
            solanaTokens: body.model.solanaTokens
            onTokenAsked: (address) => body.model.openToken(address)
            onMarketAsked: body.model.openMarket()
            onNftScanAsked: body.model.scanNfts()
            onFollowAsked: body.model.followTokenFromAssets()
        }
    }
    Component {
        id: activity
        ActivityTabModel {
            activity: body.model.activity
            addressBook: body.model.addressBook
            tokenBook: body.model.tokenBook
            onRefreshAsked: body.model.reloadActivity()
            onLabelAsked: (address) => body.model.nameAddress(address)
        }
    }
    Component {
        id: receive
        ReceiveTabModel {
            address: body.model.readableAddress
            chainName: body.model.chainName
            ownChain: body.model.ownChain
            accountName: body.model.accountName
            metaAddress: body.model.metaAddress
            stealthBook: body.model.stealthBook
            viaOnion: body.model.viaOnion
            onCopyAsked: (text, message) => body.model.copyText(text, message)
            onScanAsked: body.model.scanPayments()
            onMoveAsked: (address) => body.model.sweepFound(address)
            onMovePrivatelyAsked: (address) => body.model.sweepFoundPrivately(address)
        }
    }
    Component {
        id: pool
        PoolTabModel {
            openBalance: body.model.openBalance
            poolBook: body.model.poolBook
            counterRuns: body.model.counterRuns
            counterFrom: body.model.counterFrom
            depositStop: body.model.depositStopText
            busy: body.model.busy
            status: body.model.status
            statusWarns: body.model.statusWarns
            libraryLoaded: body.model.poolLibraryLoaded
            libraryReason: body.model.poolLibraryReason
            onFindAsked: body.model.scanPool()
            onPutInAsked: body.model.depositToPool()
            onPayAsked: body.model.payFromPool()
            onTakeOutAsked: body.model.withdrawFromPool()
            onMakePrivateAsked: body.model.makePrivate()
        }
    }
    Component {
        id: safety
        SafetyTabModel {
            devName: body.model.devName
            devError: body.model.devError
            hasAddress: body.model.hasAddress
            torReady: body.model.torReady
            torOnly: body.model.torOnly
            torOnlyRefusal: body.model.torOnlyRefusal
            viaOnion: body.model.viaOnion
            busy: body.model.busy
            status: body.model.status
            showPhrase: body.model.showPhrase
            showKey: body.model.showKey
            phrase: body.model.shownPhrase
            accountKey: body.model.shownKey
            accountName: body.model.accountName
            accountAddress: body.model.readableAddress
            imported: body.model.importedAccounts
            legacyKey: body.model.legacyKey
            deviceLock: body.model.deviceLock
            keyStoreWorks: body.model.keyStoreWorks
            passPlace: body.model.passPlace
            unreadLines: body.model.unreadLines
            torForgotten: body.model.torForgotten
            torLeft: body.model.torLeft
            onCheckDevAsked: body.model.retryDev()
            onChangeTorAsked: body.model.changeTorSetup()
            onDiagnoseAsked: body.model.diagnoseTor()
            onForgetTorAsked: body.model.forgetTor()
            onTorOnlyAsked: (on) => body.model.setTorOnly(on)
            onMoveAsked: body.model.moveToFreshAccount()
            onPhraseToggled: (on) => body.model.setShowPhrase(on)
            onKeyToggled: (on) => body.model.setShowKey(on)
            onLockAsked: body.model.lock()
            onLegacyDismissAsked: body.model.dismissLegacyKey()
            onUnreadDismissAsked: (id) => body.model.dismissUnreadLine(id)
        }
    }
}
