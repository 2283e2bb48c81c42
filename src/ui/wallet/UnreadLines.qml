import QtQuick
import QuenMark

// What of the settings on this device did not read: a note for each (what it held, where it is
// kept) with DISMISS, under the locked and the no-wallet view and on the SAFETY tab. Nothing shows
// while there is none.
Column {
    id: unread
    objectName: "unreadLines"
    // The notes, each its "text" and the "id" to dismiss it by (WalletPanelState.unreadLines).
    property var lines: []
    property bool busy: false
    signal dismissAsked(string id)

    visible: lines.length > 0

    WalletHeading {
        objectName: "unreadLinesHeading"
        width: unread.width
        text: "SETTINGS THAT DID NOT READ"
        color: OrvaneTheme.attention
    }
    Repeater {
        model: unread.lines
        Column {
            width: unread.width
            WalletNote {
                objectName: "unreadLine" + index
                width: unread.width
                color: OrvaneTheme.attention
                tinted: true
                text: modelData.text
            }
            WalletButton {
                objectName: "unreadDismiss" + index
                width: unread.width
                compact: false
                caption: "DISMISS"
                color: OrvaneTheme.attention
                icon: "checklist"
                enabled: !unread.busy
                onClicked: unread.dismissAsked(modelData.id)
            }
        }
    }
}
