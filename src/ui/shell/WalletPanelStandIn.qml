import QtQuick
import QtQuick.Controls
import QuenMark

// STAND-IN for the wallet panel (WalletPanel) until it is wired into the shell: a password and
// UNLOCK over Wallet.unlock, with the refusal's own text. Making a wallet is the panel's.
Column {
    id: panel
    objectName: "walletPanelStandIn"

    readonly property alias model: gate
    spacing: 10

    WalletGateModel { id: gate }

    Text {
        objectName: "standInTitle"
        width: parent.width
        text: "WALLET PANEL \u2014 STAND-IN"
        color: OrvaneTheme.accent
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 12
        font.weight: Font.Bold
        font.letterSpacing: 2
    }

    Text {
        objectName: "standInIntro"
        width: parent.width
        wrapMode: Text.Wrap
        text: gate.unlocked ? "Open: " + gate.address
            : gate.hasWallet ? "The wallet is locked. Give its password to open it."
                             : "No wallet on this device yet. The wallet panel makes one once it is wired in here."
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }

    TextField {
        id: password
        visible: !gate.unlocked
        objectName: "standInPassword"
        width: parent.width
        echoMode: TextInput.Password
        placeholderText: "password"
        enabled: !gate.busy
        color: "white"
        placeholderTextColor: OrvaneTheme.dark.inputField.hintColor
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 13
        background: Rectangle {
            radius: 6
            color: OrvaneTheme.inputFill
            border.width: 1
            border.color: password.activeFocus ? OrvaneTheme.accent : OrvaneTheme.hairline
        }
        onAccepted: unlock.clicked()
    }

    Rectangle {
        id: unlock
        objectName: "standInUnlock"
        signal clicked()
        width: parent.width
        height: 40
        radius: 6
        opacity: gate.busy ? 0.5 : 1
        color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.12)
        border.width: 1
        border.color: OrvaneTheme.accent
        onClicked: {
            if (gate.busy)
                return
            if (gate.unlocked) {
                gate.lock()
                return
            }
            gate.submit(password.text)
            password.text = ""
        }
        Text {
            anchors.centerIn: parent
            text: gate.busy ? "\u2026" : gate.unlocked ? "LOCK" : "UNLOCK"
            color: OrvaneTheme.accent
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 11
            font.weight: Font.Bold
            font.letterSpacing: 2
        }
        MouseArea {
            anchors.fill: parent
            onClicked: unlock.clicked()
        }
    }

    Text {
        objectName: "standInStatus"
        width: parent.width
        visible: text.length > 0
        wrapMode: Text.Wrap
        text: gate.status
        textFormat: Text.PlainText
        color: OrvaneTheme.error
        font.family: OrvaneTheme.fontMono
        font.pixelSize: 10
    }
}
