pragma Singleton
import QtQuick

// The application's one dark look: the colours that carry meaning and the four font families.
// Every screen reads its colours and fonts from here; screens that need more of the theme
// (text styles, cards, fields, the HUD elements) extend this file rather than repeat values.
QtObject {
    // Palette (ARGB).
    readonly property color accent: "#ff22e0ff"          // primary cyan: titles, icons, progress
    readonly property color glowCyan: "#00d4ff"          // used with an alpha: dots, corner marks, glow
    readonly property color violet: "#ff9d5bff"          // secondary colour
    readonly property color ambientViolet: "#ff7c3aed"   // second ambient glow, used with an alpha
    readonly property color healthy: "#ff1fe39a"         // "on" states
    readonly property color error: "#ffff5a5a"           // error colour, "off" states, the close button
    readonly property color attention: "#ffffb524"       // warnings and waiting states
    readonly property color lavender: "#ffc3b0ff"        // second buttons, the assistant's lines
    readonly property color surface: "#ff0c1426"         // cards, dialogs
    readonly property color pageBackground: "#ff02060f"  // every screen's page background
    readonly property color appBar: "#ff00080f"
    readonly property color inputFill: "#ff000d1a"
    readonly property color hairline: "#2022e0ff"        // 1-pixel borders of cards and idle fields
    readonly property color drawnOnColour: "#ff000000"   // what is drawn on primary, secondary, error
    readonly property color drawnOnSurface: "#ffffffff"  // what is drawn on a surface

    // The window itself and the error view that replaces a view that failed to build.
    readonly property color windowBackground: "#ff010409"
    readonly property color errorViewText: "#ffef4444"

    // Font families, chosen by name; the files ship as resources and are registered at start-up.
    readonly property string fontTitle: "Orbitron"        // titles, tab labels, button captions
    readonly property string fontBody: "Rajdhani"         // base of all text styles
    readonly property string fontHint: "Share Tech Mono"  // hint text of input fields
    readonly property string fontMono: "Roboto Mono"      // running text and figures

    // Theme changes animate over this time.
    readonly property int themeAnimationMs: 200
}
