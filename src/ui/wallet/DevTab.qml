import QtQuick
import QuenMark

// The DEV tab: the developers' test and switch cards, then the server's developers, the devices it
// has seen and the install links. Every list and request is DevTabState's; this file binds.
Column {
    id: tab
    objectName: "devTab"
    property WalletPanelState panel
    readonly property alias model: devState
    spacing: 0

    DevTabState {
        id: devState
        panel: tab.panel
    }
    // The first load comes after the tab's first drawing.
    Component.onCompleted: devState.start()

    readonly property color amber: OrvaneTheme.attention
    readonly property color pink: OrvaneTheme.pink

    // The cards of other parts of the app.
    Column {
        width: tab.width
        spacing: 16
        MarktBaanKaart { width: tab.width }
        SpelKaart { width: tab.width; root: tab.panel ? tab.panel.root : null }
        StealthRuzaKaart { width: tab.width; root: tab.panel ? tab.panel.root : null }
        ClaimCard { width: tab.width; root: tab.panel ? tab.panel.root : null }
    }

    WalletHeading {
        objectName: "devsHeading"
        width: tab.width
        text: "DEVICES THAT MAY DO MORE"
        color: tab.amber
    }
    WalletText {
        width: tab.width
        small: true
        text: "Every install makes its own wallet. Whoever is listed here may also manage, and proves it with a signature — not with a name."
    }
    WalletText {
        objectName: "devWorking"
        visible: devState.working
        width: tab.width
        small: true
        text: "working…"
    }
    Repeater {
        model: devState.developers
        WalletCard {
            objectName: "dev" + index
            x: 16
            width: tab.width - 32
            border: modelData.revoked ? OrvaneTheme.wallet.hairline
                                      : Qt.rgba(tab.amber.r, tab.amber.g, tab.amber.b, 89 / 255)
            Item {
                width: parent.width
                height: devColumn.implicitHeight
                Column {
                    id: devColumn
                    width: parent.width - 60
                    spacing: 3
                    Text {
                        objectName: "devName" + index
                        width: parent.width
                        text: modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: modelData.revoked ? Qt.rgba(1, 1, 1, 0.38) : "white"
                        font.family: OrvaneTheme.fontTitle
                        font.weight: Font.Bold
                        font.pixelSize: 9
                    }
                    Text {
                        objectName: "devAddress" + index
                        text: modelData.short
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.38)
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 8
                    }
                    Text {
                        objectName: "devRevoked" + index
                        visible: modelData.revoked
                        width: parent.width
                        text: modelData.revokedText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: tab.pink
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 7
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    WalletIcon {
                        objectName: "devRename" + index
                        width: 12
                        height: 12
                        name: "pencil"
                        color: Qt.rgba(1, 1, 1, 71 / 255)
                        MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: devState.rename(index) }
                    }
                    WalletIcon {
                        objectName: "devRevoke" + index
                        visible: !modelData.revoked
                        width: 12
                        height: 12
                        name: "block"
                        color: Qt.rgba(tab.pink.r, tab.pink.g, tab.pink.b, 179 / 255)
                        MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: devState.revoke(index) }
                    }
                }
            }
        }
    }
    WalletButton {
        objectName: "devRefresh"
        x: 16
        width: tab.width - 32
        compact: true
        caption: "REFRESH"
        color: tab.amber
        icon: "refresh"
        enabled: !devState.busy
        onClicked: devState.load()
    }

    Column {
        width: tab.width
        visible: devState.devices.length > 0
        WalletHeading {
            objectName: "devicesHeading"
            width: tab.width
            text: "DEVICES SEEN BY THE SERVER"
            color: OrvaneTheme.accent
        }
        WalletText {
            width: tab.width
            small: true
            text: "The shared key in every install cannot tell these apart. A signature can — so one can be shown the door without touching the rest."
        }
        Repeater {
            model: devState.devices
            WalletCard {
                objectName: "device" + index
                x: 16
                width: tab.width - 32
                border: modelData.blocked ? Qt.rgba(tab.pink.r, tab.pink.g, tab.pink.b, 102 / 255)
                                          : OrvaneTheme.wallet.hairline
                Item {
                    width: parent.width
                    height: deviceColumn.implicitHeight
                    Column {
                        id: deviceColumn
                        width: parent.width - 30
                        spacing: 3
                        Text {
                            objectName: "deviceId" + index
                            text: modelData.short
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, 0.7)
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 9
                        }
                        Text {
                            objectName: "deviceSeen" + index
                            width: parent.width
                            text: modelData.seen
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Qt.rgba(1, 1, 1, 0.38)
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 7
                        }
                    }
                    WalletIcon {
                        objectName: "deviceBlock" + index
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        name: modelData.blocked ? "lockOpen" : "block"
                        color: Qt.rgba(tab.pink.r, tab.pink.g, tab.pink.b, 179 / 255)
                        MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: devState.toggleBlock(index) }
                    }
                }
            }
        }
    }

    WalletHeading {
        objectName: "handingHeading"
        width: tab.width
        text: "HANDING OUT THE APP"
        color: tab.amber
    }
    WalletText {
        width: tab.width
        small: true
        text: "The app is not free to download — it carries a key. A link works once and expires by itself."
    }
    WalletButton {
        objectName: "makeLinkButton"
        x: 16
        width: tab.width - 32
        compact: true
        caption: "MAKE AN INSTALL LINK"
        color: tab.amber
        icon: "link"
        onClicked: devState.makeLink()
    }
    WalletButton {
        objectName: "clearLinksButton"
        visible: devState.hasLinks
        x: 16
        width: tab.width - 32
        compact: true
        caption: "CLEAR THEM ALL"
        color: tab.pink
        icon: "sweep"
        enabled: !devState.busy
        onClicked: devState.clearLinks()
    }
    Repeater {
        model: devState.links
        WalletCard {
            objectName: "link" + index
            x: 16
            width: tab.width - 32
            Item {
                width: parent.width
                height: Math.max(linkLabel.implicitHeight, linkState.implicitHeight)
                Text {
                    id: linkLabel
                    objectName: "linkLabel" + index
                    width: parent.width - linkState.width - 10
                    text: modelData.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 9
                }
                Text {
                    id: linkState
                    objectName: "linkState" + index
                    anchors.right: parent.right
                    text: modelData.state
                    color: modelData.state === "used" ? Qt.rgba(1, 1, 1, 0.38)
                         : modelData.state === "expired" ? Qt.rgba(1, 1, 1, 0.24) : OrvaneTheme.healthy
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 8
                }
            }
        }
    }
    Item { width: 1; height: 16 }
}
