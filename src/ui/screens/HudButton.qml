import QtQuick
import QuenMark

// A square HUD button of the brain screen (`_HB`): 36 pixels, rounded, with a 16-pixel icon. Lit,
// it is tinted in its accent (fill at 13 %, border at 50 %, icon in the accent); unlit, it has a
// dark fill, a faint cyan border and a dim white icon.
TapScale {
    id: button

    property string icon
    property bool lit: false
    property color accent: OrvaneTheme.accent

    width: 36
    height: 36

    Rectangle {
        width: 36
        height: 36
        radius: 8
        color: button.lit ? Qt.rgba(button.accent.r, button.accent.g, button.accent.b, 0.13) : "#cc060b17"
        border.width: 1
        border.color: button.lit ? Qt.rgba(button.accent.r, button.accent.g, button.accent.b, 0.5)
                                 : Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.18)

        HudIcon {
            anchors.centerIn: parent
            width: 16
            height: 16
            name: button.icon
            color: button.lit ? button.accent : Qt.rgba(1, 1, 1, 0.55)
        }
    }
}
