import QtQuick
import QtQuick.Controls
import QuenMark

// The world page's sign-in dialog. A Qt Quick Controls popup in a file of its own, which the world
// page makes when the page first asks for a sign-in: WORLD loads no Qt Quick Controls until then.
Popup {
    id: signInDialog
    objectName: "worldSignInDialog"

    property WorldScreenModel world: null

    parent: Overlay.overlay
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: "#99000000" }
    width: Math.min(400, (parent ? parent.width : 480) - 48)
    x: ((parent ? parent.width : 480) - width) / 2
    y: ((parent ? parent.height : 920) - height) / 2
    padding: 22
    background: Rectangle {
        radius: 12
        color: OrvaneTheme.surface
        border.width: 1
        border.color: OrvaneTheme.hairline
    }
    onClosed: if (world) world.aanmeldAntwoord(false)

    contentItem: Column {
        spacing: 14
        Text {
            objectName: "worldSignInTitle"
            text: "SIGN IN TO THE WORLD"
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 12
            font.letterSpacing: 1.4
            color: OrvaneTheme.accent
        }
        Text {
            objectName: "worldSignInText"
            width: signInDialog.availableWidth
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            lineHeight: 1.5
            text: signInDialog.world ? signInDialog.world.aanmeldTekst : ""
            font.family: OrvaneTheme.fontBody
            font.pixelSize: 13
            color: Qt.rgba(1, 1, 1, 0.7)
        }
        Row {
            anchors.right: parent.right
            spacing: 20
            WorldTextButton {
                objectName: "worldSignInCancel"
                caption: "CANCEL"
                size: 10
                spacing: 1.2
                tint: Qt.rgba(1, 1, 1, 0.4)
                onTapped: signInDialog.world.aanmeldAntwoord(false)
            }
            WorldTextButton {
                objectName: "worldSignInConfirm"
                caption: "SIGN IN"
                size: 10
                spacing: 1.2
                tint: OrvaneTheme.accent
                onTapped: signInDialog.world.aanmeldAntwoord(true)
            }
        }
    }
}
