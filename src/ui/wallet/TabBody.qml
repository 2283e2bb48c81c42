import QtQuick
import QuenMark

// The body of one tab, chosen by its label. Bodies of other screens are placeholders until they
// are built.
Column {
    id: body
    property WalletPanelState model
    property string label

    Loader {
        width: body.width
        sourceComponent: body.label === "SEND" ? send
                         : body.label === "ASSETS" ? assets
                         : body.label === "ACTIVITY" ? (body.model.ownChain ? activity : foreign)
                         : body.label === "RECEIVE" ? receive
                         : body.label === "PRIVATE" ? pool
                         : body.label === "SAFETY" ? safety
                         : body.label === "DEV" ? null : placeholder
    }
    // The DEV tab is built from its file while it shows: its game card brings Qt Quick Controls
    // (the game's dialogs), which the other tabs then need not load.
    Loader {
        id: dev
        width: body.width
        readonly property bool shown: body.label === "DEV"
        property bool built: false
        onShownChanged: show()
        Component.onCompleted: show()
        function show() {
            if (shown === built)
                return
            built = shown
            if (shown)
                setSource(Qt.resolvedUrl("DevTab.qml"), { panel: body.model })
            else
                source = ""
        }
    }
    Component {
        id: send
        SendTab { width: body.width; model: body.model }
    }
    Component {
        id: assets
        AssetsTab {
            width: body.width
            model: AssetsTabModel {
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
    }
    Component {
        id: activity
        ActivityTab {
            width: body.width
            model: ActivityTabModel {
                activity: body.model.activity
                addressBook: body.model.addressBook
                tokenBook: body.model.tokenBook
                onRefreshAsked: body.model.reloadActivity()
                onLabelAsked: (address) => body.model.nameAddress(address)
            }
        }
    }
    Component {
        id: receive
        ReceiveTab {
            width: body.width
            model: ReceiveTabModel {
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
    }
    Component {
        id: pool
        PoolTab {
            width: body.width
            viaOnion: body.model.viaOnion
            model: PoolTabModel {
                openBalance: body.model.openCoins
                poolBook: body.model.poolBook
                counterRuns: body.model.counterRuns
                counterFrom: body.model.counterFrom
                depositStop: body.model.depositStopText
                busy: body.model.busy
                status: body.model.status
                libraryLoaded: body.model.poolLibraryLoaded
                libraryReason: body.model.poolLibraryReason
                onFindAsked: body.model.scanPool()
                onPutInAsked: body.model.depositToPool()
                onPayAsked: body.model.payFromPool()
                onTakeOutAsked: body.model.withdrawFromPool()
                onMakePrivateAsked: body.model.makePrivate()
            }
        }
    }
    Component {
        id: safety
        SafetyTab {
            width: body.width
            model: SafetyTabModel {
                devName: body.model.devName
                devError: body.model.devError
                hasAddress: body.model.hasAddress
                torReady: body.model.torReady
                torOnly: body.model.torOnly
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
            }
        }
    }
    Component {
        id: foreign
        ForeignActivity { width: body.width; chainName: body.model.chainName }
    }
    Component {
        id: placeholder
        TabPlaceholder { width: body.width; label: body.label }
    }
}
