pragma Singleton
import QtQuick

// The application's one dark look: the colours that carry meaning and the four font families.
// Every screen reads its colours and fonts from here; screens that need more of the theme
// (text styles, cards, fields, the HUD elements) extend this file rather than repeat values.
QtObject {
    id: theme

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

    // The placeholder of the apps feature and other pink accents.
    readonly property color pink: "#ffff5cb4"

    // The chain monitor's status colours; their meaning is fixed across every screen that shows
    // chain figures (labels, badges, figures, rows).
    readonly property QtObject chain: QtObject {
        readonly property color accent: theme.violet       // default labels, neutral figures, loading
        readonly property color good: theme.healthy        // LIVE, HEALTHY, online, non-zero counts
        readonly property color attention: theme.attention // partly healthy, contracts, waiting queue
        readonly property color bad: theme.error           // OFFLINE, lost contact, serious findings
        readonly property color figures: theme.accent      // gas figures and validator heights
        readonly property color apps: theme.pink           // the apps placeholder
        readonly property color bright: theme.drawnOnSurface
        // Dim texts are white at reduced opacity.
        readonly property color dim: Qt.rgba(1, 1, 1, 0.45)
        readonly property color dimmer: Qt.rgba(1, 1, 1, 0.3)
        readonly property color data: Qt.rgba(1, 1, 1, 0.7)
    }

    // The dark theme, field by field; the root view applies it once for the whole application.
    readonly property QtObject dark: QtObject {
        readonly property string brightness: "dark"
        readonly property color pageBackground: theme.pageBackground
        readonly property string touchFeedback: "inkRipple"

        // ("drawnOn...": the colour of what is drawn on that colour.)
        readonly property QtObject colorScheme: QtObject {
            readonly property color primary: theme.accent
            readonly property color drawnOnPrimary: theme.drawnOnColour
            readonly property color secondary: theme.violet
            readonly property color drawnOnSecondary: theme.drawnOnColour
            readonly property color error: theme.error
            readonly property color drawnOnError: theme.drawnOnColour
            readonly property color surface: theme.surface
            readonly property color drawnOnSurface: theme.drawnOnSurface
        }

        // Every style is set in Rajdhani; four are replaced outright.
        readonly property QtObject textStyles: QtObject {
            readonly property string baseFamily: theme.fontBody
            readonly property QtObject displayLarge: QtObject {
                readonly property string family: theme.fontTitle
                readonly property int weight: Font.Black
                readonly property int pixelSize: 57
                readonly property color color: theme.accent
            }
            readonly property QtObject titleLarge: QtObject {
                readonly property string family: theme.fontTitle
                readonly property int weight: Font.Bold
                readonly property int pixelSize: 22
                readonly property color color: theme.drawnOnSurface
            }
            readonly property QtObject bodyLarge: QtObject {
                readonly property string family: theme.fontBody
                readonly property int weight: Font.Normal
                readonly property int pixelSize: 16
                readonly property color color: Qt.rgba(1, 1, 1, 0.7)
            }
            readonly property QtObject bodyMedium: QtObject {
                readonly property string family: theme.fontBody
                readonly property int weight: Font.Normal
                readonly property int pixelSize: 14
                readonly property color color: Qt.rgba(1, 1, 1, 0.6)
            }
            readonly property QtObject bodySmall: QtObject {
                readonly property string family: theme.fontBody
                readonly property int weight: Font.Normal
                readonly property int pixelSize: 12
                readonly property color color: Qt.rgba(1, 1, 1, 0.6)
            }
            readonly property QtObject labelLarge: QtObject {
                readonly property string family: theme.fontBody
                readonly property int weight: Font.Medium
                readonly property int pixelSize: 14
                readonly property color color: theme.drawnOnSurface
            }
        }

        readonly property QtObject card: QtObject {
            readonly property color color: theme.surface
            readonly property real elevation: 0
            readonly property real radius: 6
            readonly property real borderWidth: 1
            readonly property color borderColor: theme.hairline
        }

        readonly property QtObject appBar: QtObject {
            readonly property color background: theme.appBar
            readonly property real elevation: 0
            readonly property color iconColor: theme.accent
            readonly property bool centerTitle: false
            readonly property string titleFamily: theme.fontTitle
            readonly property int titlePixelSize: 16
            readonly property int titleWeight: Font.Black
            readonly property real titleLetterSpacing: 8
            readonly property color titleColor: theme.accent
        }

        readonly property QtObject inputField: QtObject {
            readonly property bool filled: true
            readonly property color fillColor: theme.inputFill
            readonly property string hintFamily: theme.fontHint
            readonly property int hintPixelSize: 13
            readonly property color hintColor: "#3300d4ff"
            readonly property real radius: 6
            readonly property real borderWidth: 1
            readonly property color borderColor: theme.hairline
            readonly property color enabledBorderColor: theme.hairline
            readonly property color focusedBorderColor: theme.accent
        }
    }

    // The wallet screens' surfaces: cards, fields and the tab bar sit on these dark fills; their
    // accents are the palette's colours above.
    readonly property QtObject wallet: QtObject {
        readonly property color cardFill: "#22060b17"
        readonly property color fieldFill: "#33060b17"
        readonly property color fieldBorder: "#22ffffff"
        readonly property color tabsFill: "#66060b17"
        readonly property color dialogFill: "#f20b1730"
        readonly property color text: Qt.rgba(1, 1, 1, 0.7)
        readonly property color small: Qt.rgba(1, 1, 1, 0.54)
        readonly property color label: Qt.rgba(1, 1, 1, 0.38)
        readonly property color dim: Qt.rgba(1, 1, 1, 0.30)
        readonly property color faint: Qt.rgba(1, 1, 1, 0.24)
        readonly property color hairline: Qt.rgba(1, 1, 1, 0.12)
    }
}
