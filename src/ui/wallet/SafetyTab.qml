import QtQuick
import QuenMark

// The SAFETY tab: this device, how it reaches the chain (the Tor set-up and the Tor-only switch),
// the backup secrets on request, where the keys live, the lock and an older key still here. Every
// text and every enabled state comes from SafetyTabModel.
Column {
    id: tab
    objectName: "safetyTab"
    property SafetyTabModel model

    // What of the settings did not read, until dismissed.
    UnreadLines {
        width: tab.width
        lines: tab.model.unreadLines
        busy: tab.model.busy
        onDismissAsked: (id) => tab.model.dismissUnread(id)
    }

    // 1. THIS DEVICE
    Column {
        width: tab.width
        visible: tab.model.deviceShown
        WalletHeading {
            objectName: "deviceHeading"
            width: tab.width
            text: "THIS DEVICE"
        }
        WalletText {
            objectName: "deviceText"
            width: tab.width
            text: tab.model.deviceText
        }
        WalletButton {
            objectName: "tryAgainButton"
            visible: tab.model.tryAgainShown
            width: tab.width
            caption: "TRY AGAIN"
            icon: "refresh"
            onClicked: tab.model.tryAgain()
        }
    }

    // 2. HOW THIS DEVICE REACHES THE CHAIN
    WalletHeading {
        objectName: "routeHeading"
        width: tab.width
        text: "HOW THIS DEVICE REACHES THE CHAIN"
        color: OrvaneTheme.violet
    }
    ModeBanner {
        objectName: "safetyBanner"
        width: tab.width
        shown: tab.model.viaOnion
    }
    WalletWhy {
        objectName: "routeWhy"
        width: tab.width
        title: "what this does and does not hide"
        text: "Tor is the switch, and there is no second one. It is not set anywhere: this device tries it, and what you see is what came through. Turn Orbot off and everything below disappears with it — the wallet is then an ordinary one on an ordinary chain, and it says so with one word in the bar.\n\nTwo things the switch cannot do. It does not reach backwards: what you did in the open stays in the open, on a chain that does not forget. And using the same account in both modes ties them together — an observer who saw that address in the clear knows it again when it turns up later. A fresh account is what breaks that, not a switch."
    }
    WalletCard {
        id: torOnlyCard
        objectName: "torOnlyCard"
        visible: tab.model.torReady
        x: 16
        width: tab.width - 32
        border: tab.model.torOnly ? Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.6)
                                  : OrvaneTheme.wallet.hairline
        Column {
            width: parent.width
            spacing: 8
            Item {
                width: parent.width
                height: Math.max(torOnlyLabel.implicitHeight, torSwitch.height)
                Text {
                    id: torOnlyLabel
                    objectName: "torOnlyLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - torSwitch.width - 10
                    text: tab.model.torOnlyLabel
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: tab.model.torOnly ? OrvaneTheme.accent : OrvaneTheme.wallet.label
                    font.family: OrvaneTheme.fontTitle
                    font.weight: Font.Bold
                    font.pixelSize: 10
                    font.letterSpacing: 1.2
                }
                // The switch: a track with a knob, dim while the panel is busy.
                Rectangle {
                    id: torSwitch
                    objectName: "torOnlySwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 22
                    radius: 11
                    opacity: tab.model.busy ? 0.4 : 1
                    color: tab.model.torOnly ? Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.35)
                                             : Qt.rgba(1, 1, 1, 0.12)
                    Rectangle {
                        x: tab.model.torOnly ? parent.width - width - 3 : 3
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        radius: 8
                        color: tab.model.torOnly ? OrvaneTheme.accent : OrvaneTheme.wallet.label
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !tab.model.busy
                        onClicked: tab.model.toggleTorOnly()
                    }
                }
            }
            Text {
                objectName: "torOnlyText"
                width: parent.width
                text: tab.model.torOnlyText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.4
                color: OrvaneTheme.wallet.small
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
            Text {
                objectName: "torOnlyRefusal"
                visible: text !== ""
                width: parent.width
                text: tab.model.torOnlyRefusal
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.4
                color: OrvaneTheme.attention
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 11
            }
        }
    }
    WalletButton {
        objectName: "changeTorButton"
        width: tab.width
        caption: "CHANGE TOR SETUP"
        color: OrvaneTheme.violet
        icon: "network"
        onClicked: tab.model.changeTor()
    }
    WalletButton {
        objectName: "diagnoseButton"
        width: tab.width
        caption: "WHERE DOES IT GET STUCK?"
        color: OrvaneTheme.violet
        icon: "radar"
        onClicked: tab.model.diagnose()
    }
    WalletButton {
        objectName: "forgetTorButton"
        width: tab.width
        caption: "FORGET TOR ON THIS DEVICE"
        color: OrvaneTheme.error
        icon: "undo"
        onClicked: tab.model.forgetTor()
    }
    WalletNote {
        objectName: "forgottenNote"
        visible: tab.model.forgottenNote !== ""
        width: tab.width
        color: tab.model.torLeft === "" ? OrvaneTheme.violet : OrvaneTheme.attention
        tinted: true
        text: tab.model.forgottenNote
    }

    // 3. BACKUP
    WalletHeading {
        objectName: "backupHeading"
        width: tab.width
        text: "BACKUP"
        color: OrvaneTheme.attention
    }
    WalletNote {
        objectName: "backupWarning"
        width: tab.width
        color: OrvaneTheme.attention
        tinted: true
        text: "Below are secrets, not addresses. The phrase restores EVERY account on any device; the key under it is this one account. Whoever sees them can take everything they cover — never pass them on, not even to someone who says they need them."
    }
    WalletButton {
        objectName: "moveFreshButton"
        width: tab.width
        caption: "MOVE EVERYTHING TO A FRESH ACCOUNT"
        color: OrvaneTheme.attention
        icon: "shuffle"
        enabled: !tab.model.busy
        onClicked: tab.model.moveToFresh()
    }
    WalletText {
        width: tab.width
        small: true
        text: "Needed as soon as a key or phrase has been somewhere else: a chat, a screenshot, a backup. Makes a new account and moves it all there, without you having to retype an address."
    }
    WalletButton {
        objectName: "phraseButton"
        width: tab.width
        caption: tab.model.phraseCaption
        color: OrvaneTheme.attention
        icon: tab.model.showPhrase ? "eyeOff" : "eye"
        onClicked: tab.model.togglePhrase()
    }
    WalletSecret {
        objectName: "phraseSecret"
        visible: tab.model.showPhrase
        width: tab.width
        wrapWords: true
        text: tab.model.phrase
    }

    // Imported keys.
    Column {
        width: tab.width
        visible: tab.model.importedShown
        WalletHeading {
            objectName: "importedHeading"
            width: tab.width
            text: "NOT COVERED BY THE PHRASE"
            color: OrvaneTheme.attention
        }
        WalletText {
            objectName: "importedText"
            width: tab.width
            text: tab.model.importedText
        }
        Repeater {
            model: tab.model.importedRows
            WalletRow {
                objectName: "imported" + index
                width: tab.width
                label: modelData.name
                value: modelData.address
            }
        }
    }

    WalletButton {
        objectName: "keyButton"
        width: tab.width
        caption: tab.model.keyCaption
        color: OrvaneTheme.attention
        icon: "key"
        onClicked: tab.model.toggleKey()
    }
    Column {
        width: tab.width
        visible: tab.model.showKey
        WalletRow {
            objectName: "keyOpens"
            width: tab.width
            label: "OPENS"
            value: tab.model.keyOwner
        }
        WalletRow {
            objectName: "keyAddress"
            width: tab.width
            label: "ADDRESS"
            value: tab.model.accountAddress
        }
        WalletSecret {
            objectName: "keySecret"
            width: tab.width
            text: tab.model.accountKey
        }
        WalletText {
            width: tab.width
            small: true
            text: "This is the key of the account shown above, and of no other. Switch accounts at the top of the wallet and this changes with it."
        }
    }

    // 4. WHERE THE KEYS LIVE
    WalletHeading {
        objectName: "keysHeading"
        width: tab.width
        text: "WHERE THE KEYS LIVE"
    }
    WalletText {
        width: tab.width
        text: "Behind two locks: your password, and this device."
    }
    WalletWhy {
        objectName: "locksWhy"
        width: tab.width
        title: "what those two locks do and do not stop"
        text: "First your password: scrypt to make guessing expensive, then AES-256-GCM. That result then goes into the key store of the device itself — Android Keystore, or DPAPI on Windows.\n\nThe second lock is there for what the first cannot do. Whoever walks off with the file may otherwise guess as often as they like, on their own machine, as fast as their hardware allows. Behind the key store, guessing only works on this device — and on Android the key never leaves the secure hardware at all.\n\nWhat neither stops: something running as you while the wallet is open sees the phrase in memory, like any other program would."
    }
    WalletRow {
        objectName: "lockPassword"
        width: tab.width
        label: "PASSWORD"
        value: "scrypt N=16384 r=8 p=1 · AES-256-GCM"
    }
    WalletRow {
        objectName: "lockDevice"
        width: tab.width
        label: "DEVICE"
        value: tab.model.deviceLock
    }
    WalletRow {
        width: tab.width
        label: "PATH"
        value: "m/44'/7979'/0'/0/i"
    }
    WalletRow {
        width: tab.width
        label: "ADDRESS"
        value: "keccak256(domain ‖ pubkey)"
    }
    WalletRow {
        objectName: "lockPass"
        visible: tab.model.passPlaceText !== ""
        width: tab.width
        label: "DEVICE PASS"
        value: tab.model.passPlaceText
    }
    WalletNote {
        objectName: "passNote"
        visible: tab.model.passNote !== ""
        width: tab.width
        color: OrvaneTheme.attention
        tinted: true
        text: tab.model.passNote
    }
    WalletNote {
        objectName: "keyStoreNote"
        visible: !tab.model.keyStoreWorks
        width: tab.width
        color: OrvaneTheme.attention
        tinted: true
        text: "The device key store did not answer, so the vault stays where it was: encrypted with your password. That still holds — it is the second lock that is missing, and you should know that rather than assume it."
    }

    // 5. LOCK
    WalletHeading {
        objectName: "lockHeading"
        width: tab.width
        text: "LOCK"
    }
    WalletText {
        width: tab.width
        text: "Closing drops the phrase and every derived key from memory."
    }
    WalletButton {
        objectName: "lockButton"
        width: tab.width
        caption: "LOCK NOW"
        icon: "lock"
        onClicked: tab.model.lock()
    }

    // 6. An older key.
    LegacyKeyWarning {
        width: tab.width
        legacyKey: tab.model.legacyShown ? tab.model.legacyKey : ""
        onDismissAsked: tab.model.dismissLegacy()
    }

    Item { width: 1; height: 16 }
}
