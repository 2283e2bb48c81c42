import QtQuick
import Qt5Compat.GraphicalEffects
import QuenMark

// The selected tab icon's glow in the bottom bar (its own file: see BottomNav).
Glow {
    radius: 6
    samples: 13
    color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.6)
}
