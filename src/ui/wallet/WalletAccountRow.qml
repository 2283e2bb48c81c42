import QtQuick
import QuenMark

// One account in the accounts sheet (the chain monitor has its own AccountRow): the radio mark,
// the name (with the IMPORTED badge for an imported key), the short address, the pencil and one
// more icon: delete for an imported key, archive (or unarchive in the archived list) for any other
// account. It keeps no state.
Item {
    id: row
    property var account: ({})
    property bool current: false
    property bool archived: false
    signal tapped()
    signal renameAsked()
    signal archiveAsked()
    signal forgetAsked()

    readonly property string key: archived ? "archivedRow_" + account.index : "accountRow_" + account.index

    objectName: key
    implicitWidth: 320
    implicitHeight: card.implicitHeight

    WalletCard {
        id: card
        x: 16
        width: row.width - 32
        height: implicitHeight
        border: row.current ? OrvaneTheme.accent : OrvaneTheme.wallet.hairline
        padding: 11

        Item {
            width: parent.width
            height: Math.max(34, names.implicitHeight)
            MouseArea {
                anchors.fill: parent
                onClicked: row.tapped()
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 14; height: 14; radius: 7
                color: row.current ? OrvaneTheme.accent : "transparent"
                border.width: row.current ? 0 : 1.5
                border.color: OrvaneTheme.wallet.dim
            }
            Column {
                id: names
                x: 26
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - icons.width - 8
                Row {
                    width: parent.width
                    spacing: 8
                    Text {
                        objectName: row.key + "Name"
                        width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 8 : 0))
                        text: row.account.name || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: row.current ? OrvaneTheme.drawnOnSurface : OrvaneTheme.wallet.text
                        font.family: OrvaneTheme.fontBody
                        font.weight: Font.DemiBold
                        font.pixelSize: 15
                    }
                    Rectangle {
                        id: badge
                        objectName: row.key + "Imported"
                        visible: row.account.imported === true
                        anchors.verticalCenter: parent.verticalCenter
                        width: badgeText.implicitWidth + 10
                        height: 16
                        radius: 4
                        color: Qt.rgba(1, 0.71, 0.14, 0.12)
                        border.width: 1
                        border.color: Qt.rgba(1, 0.71, 0.14, 0.5)
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: "IMPORTED"
                            color: OrvaneTheme.attention
                            font.family: OrvaneTheme.fontTitle
                            font.weight: Font.Bold
                            font.pixelSize: 7
                            font.letterSpacing: 0.8
                        }
                    }
                }
                Text {
                    objectName: row.key + "Address"
                    width: parent.width
                    text: row.account.shortAddress || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: OrvaneTheme.wallet.small
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
            }
            Row {
                id: icons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Item {
                    objectName: row.key + "Rename"
                    width: 30; height: 30
                    WalletIcon { anchors.centerIn: parent; width: 16; height: 16; name: "pencil"; color: OrvaneTheme.wallet.text }
                    MouseArea { anchors.fill: parent; onClicked: row.renameAsked() }
                }
                Item {
                    objectName: row.key + "Forget"
                    visible: row.account.imported === true
                    width: 30; height: 30
                    WalletIcon { anchors.centerIn: parent; width: 16; height: 16; name: "delete"; color: OrvaneTheme.attention }
                    MouseArea { anchors.fill: parent; onClicked: row.forgetAsked() }
                }
                Item {
                    objectName: row.key + "Archive"
                    visible: row.account.imported !== true
                    width: 30; height: 30
                    WalletIcon {
                        anchors.centerIn: parent; width: 16; height: 16
                        name: row.archived ? "unarchive" : "archive"
                        color: OrvaneTheme.wallet.text
                    }
                    MouseArea { anchors.fill: parent; onClicked: row.archiveAsked() }
                }
            }
        }
    }
}
