import QtQuick
import QuenMark

// A full-width bar button tinted in its colour. Without an action (enabled false) it is drawn dim
// and ignores taps; a tap gives a selection click, then runs the action.
Item {
    id: button

    property string caption
    property color color: OrvaneTheme.accent
    property string icon
    property bool compact: false
    property bool enabled: true
    // A caption too long for one line takes a second one (the chat's narrow sidebar) instead of
    // being cut; off, it is cut with an ellipsis.
    property bool wrap: false
    signal clicked()
    signal selectionClick()

    readonly property color ink: enabled ? color : OrvaneTheme.wallet.faint

    implicitWidth: 320
    implicitHeight: Math.max(compact ? 42 : 48, captionText.implicitHeight + 18) + 8

    Rectangle {
        id: face
        x: button.compact ? 0 : 16
        y: 4
        width: button.width - 2 * x
        height: button.height - 8
        radius: 10
        color: Qt.rgba(button.color.r, button.color.g, button.color.b, button.enabled ? 0.13 : 0.04)
        border.width: 1
        border.color: Qt.rgba(button.color.r, button.color.g, button.color.b, button.enabled ? 0.45 : 0.15)

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 9

            WalletIcon {
                id: glyph
                visible: button.icon !== ""
                width: button.compact ? 14 : 16
                height: width
                anchors.verticalCenter: parent.verticalCenter
                name: button.icon
                color: button.ink
            }
            Text {
                id: captionText
                objectName: button.objectName ? button.objectName + "Text" : ""
                anchors.verticalCenter: parent.verticalCenter
                text: button.caption
                textFormat: Text.PlainText
                elide: Text.ElideRight
                wrapMode: button.wrap ? Text.Wrap : Text.NoWrap
                maximumLineCount: button.wrap ? 2 : 1
                horizontalAlignment: Text.AlignHCenter
                // The caption takes the whole face but its padding and the icon: it is cut (or, with
                // `wrap`, broken onto a second line) only where the button is truly too narrow for it.
                width: Math.min(implicitWidth,
                                face.width - (button.wrap ? 24 : 16)
                                - (glyph.visible ? glyph.width + content.spacing : 0))
                color: button.ink
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: button.compact ? 9 : 10
                font.letterSpacing: 1.1
            }
        }

        MouseArea {
            anchors.fill: parent
            enabled: button.enabled
            onClicked: {
                button.selectionClick()
                button.clicked()
            }
        }
    }
}
