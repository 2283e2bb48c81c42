import QtQuick
import QtQuick.Controls
import QuenMark

// MOVE YOUR BALANCE: a full page on the shell's stack of pages (Pages), pushed by the wallet panel
// while its model asks for it (WalletPanelState.claimOpen). Its back arrow returns to the wallet;
// its scrolling body, 12 pixels from its top and its end, holds the balance-claim card for the
// wallet and the root notifier's service. The card is made with the page, so every opening starts
// fresh.
Rectangle {
    id: page
    objectName: "claimPage"
    property WalletPanelState model

    color: OrvaneTheme.pageBackground
    // Taken off the stack by anybody: the panel no longer asks for it.
    StackView.onRemoved: if (page.model) page.model.closeClaim()
    // The page takes every press: nothing under it is touched through it.
    MouseArea { anchors.fill: parent; onPressed: page.forceActiveFocus() }

    Item {
        id: bar
        width: page.width
        height: 52
        Item {
            objectName: "claimBack"
            width: 48
            height: parent.height
            WalletIcon {
                anchors.centerIn: parent
                width: 18
                height: 18
                rotation: 180
                name: "chevronRight"
                color: OrvaneTheme.accent
            }
            MouseArea { anchors.fill: parent; onClicked: page.model.closeClaim() }
        }
        Text {
            objectName: "claimPageTitle"
            anchors.verticalCenter: parent.verticalCenter
            x: 52
            width: parent.width - x - 16
            text: "MOVE YOUR BALANCE"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.family: OrvaneTheme.fontTitle
            font.weight: Font.Bold
            font.pixelSize: 14
            font.letterSpacing: 1.2
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: OrvaneTheme.hairline
        }
    }

    Flickable {
        id: body
        objectName: "claimPageScroller"
        y: bar.height
        width: page.width
        height: page.height - bar.height
        contentWidth: width
        contentHeight: card.height + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ClaimCard {
            id: card
            y: 12
            width: body.width
            root: page.model ? page.model.root : null
        }
    }
}
