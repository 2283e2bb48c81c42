import QtQuick
import QuenMark

// AN OLDER KEY IS STILL HERE: the single key from before recovery phrases, shown so that its balance
// can be moved, and I HAVE MOVED IT. Shown by SAFETY and by the no-wallet view while there is one.
Column {
    id: warning
    // The key as 64 hex digits; "" hides the section.
    property string legacyKey
    signal dismissAsked()

    visible: legacyKey !== ""

    WalletHeading {
        objectName: "legacyHeading"
        width: warning.width
        text: "AN OLDER KEY IS STILL HERE"
        color: OrvaneTheme.attention
    }
    WalletText {
        width: warning.width
        text: "This device still holds a single key from before recovery phrases. It is not part of your phrase, so it will not come back from those words. If it holds a balance, send it to an account above, then dismiss this."
    }
    WalletSecret {
        objectName: "legacySecret"
        width: warning.width
        text: warning.legacyKey
    }
    WalletButton {
        objectName: "legacyButton"
        width: warning.width
        caption: "I HAVE MOVED IT"
        color: OrvaneTheme.attention
        icon: "checklist"
        onClicked: warning.dismissAsked()
    }
}
