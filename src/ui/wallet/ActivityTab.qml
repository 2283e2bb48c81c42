import QtQuick
import QuenMark

// The ACTIVITY tab: the own chain's history of the account, a refresh and the explanation. Rows,
// colours and texts come from ActivityTabModel.
Column {
    id: tab
    objectName: "activityTab"
    property ActivityTabModel model

    function ink(name) {
        return name === "red" ? OrvaneTheme.error : name === "amber" ? OrvaneTheme.attention : OrvaneTheme.healthy
    }

    WalletHeading {
        objectName: "activityHeading"
        width: tab.width
        text: "ACTIVITY"
        color: OrvaneTheme.accent
    }
    WalletNote {
        objectName: "activityError"
        visible: tab.model.errorNote !== ""
        width: tab.width
        text: tab.model.errorNote
        color: OrvaneTheme.attention
        tinted: true
    }
    WalletEmpty {
        objectName: "activityEmpty"
        visible: tab.model.empty
        width: tab.width
        icon: "history"
        title: "NOTHING YET"
        text: "Everything this account sends or receives shows up here, read straight off the chain."
    }
    Repeater {
        model: tab.model.rows
        WalletCard {
            id: card
            objectName: "entry" + index
            readonly property color ink: tab.ink(modelData.colour)
            x: 16
            width: tab.width - 32
            padding: 11
            border: Qt.rgba(ink.r, ink.g, ink.b, 0.20)
            Item {
                width: parent.width
                height: Math.max(lines.implicitHeight, 24)
                WalletIcon {
                    id: icon
                    width: 13
                    height: 13
                    anchors.verticalCenter: parent.verticalCenter
                    name: modelData.deploy ? "document" : modelData.outgoing ? "arrowUpRight" : "arrowDownLeft"
                    color: card.ink
                }
                Column {
                    id: lines
                    x: icon.width + 10
                    width: parent.width - x - figures.width - 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        objectName: "entryTitle" + index
                        width: parent.width
                        text: modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: OrvaneTheme.wallet.text
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 10
                    }
                    Text {
                        objectName: "entryDetail" + index
                        width: parent.width
                        text: modelData.detail
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: modelData.failed ? OrvaneTheme.error : OrvaneTheme.wallet.faint
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 8
                    }
                    // An unannounced private payment: what the recipient needs to find it, to mark
                    // and copy.
                    TextEdit {
                        id: hintText
                        objectName: "entryHint" + index
                        visible: modelData.hint !== ""
                        width: parent.width
                        text: modelData.hint !== "" ? "not announced — give the recipient this hint: " + modelData.hint : ""
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.WrapAnywhere
                        readOnly: true
                        selectByMouse: true
                        color: OrvaneTheme.attention
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 8
                    }
                }
                Column {
                    id: figures
                    visible: modelData.amount !== ""
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "entryAmount" + index
                        anchors.right: parent.right
                        text: modelData.amount
                        textFormat: Text.PlainText
                        color: modelData.failed ? OrvaneTheme.wallet.faint : "white"
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 10
                    }
                    Text {
                        objectName: "entryUnit" + index
                        anchors.right: parent.right
                        text: modelData.unit
                        textFormat: Text.PlainText
                        color: OrvaneTheme.wallet.faint
                        font.family: OrvaneTheme.fontTitle
                        font.pixelSize: 7
                    }
                }
            }
            MouseArea {
                parent: card
                anchors.fill: parent
                enabled: !modelData.deploy
                // A press on the hint marks it instead.
                onPressed: (mouse) => {
                    if (hintText.visible && hintText.contains(mapToItem(hintText, mouse.x, mouse.y)))
                        mouse.accepted = false
                }
                onPressAndHold: tab.model.nameAddress(modelData.address)
            }
        }
    }
    Item { width: 1; height: 6 }
    WalletButton {
        objectName: "activityRefresh"
        width: tab.width
        caption: tab.model.refreshCaption
        color: OrvaneTheme.accent
        icon: "refresh"
        enabled: !tab.model.busy
        onClicked: tab.model.refresh()
    }
    WalletWhy {
        objectName: "activityWhy"
        width: tab.width
        title: "why reading this takes a moment"
        text: "The chain has no index per address yet — this walks blocks backwards. Fine at this size, and it will not be forever."
    }
}
