import QtQuick
import QuenMark

// One panel of the desktop shell as a glowing card: a header (icon, title, collapse, pin, close),
// dragged by the shell, over the panel's body. A tile is compact and inert and takes a tap
// anywhere. The window reports its laid-out height (`measured`) for the repack.
Item {
    id: win

    // The panel table's row: {id, title, icon, accent, body, rows, tileBody, tileRows, wide, scrolls}.
    property var def: ({})
    property bool focused: false
    property real maxHeight: 460
    property bool pinned: false
    property bool collapsed: false
    property bool tile: false
    // The arrangement shows it shorter than its content (a tile ending at the window's bottom).
    property bool cut: false
    property bool canPin: true
    property bool canCollapse: true
    property bool canDrag: true
    // The shell's feed and notifier for the body.
    property QtObject feed: null
    property QtObject root: null
    // What the body shows (the wallet panel, a chain panel ...), once it is there.
    readonly property Item bodyItem: body.item

    signal closeTapped()
    signal tapped()
    signal pinTapped()
    signal collapseTapped()
    // The press where a drag of the header began, in window coordinates; the shell follows the
    // pointer from there (PanelDrag). A drag the window's pointer handling cancels ends.
    signal dragStarted(real x, real y)
    signal dragEnded()

    readonly property color accent: def.accent !== undefined ? def.accent : OrvaneTheme.accent
    readonly property bool bounded: maxHeight < 3000
    readonly property bool lit: focused || hover.hovered
    readonly property real bodyRoom: Math.max(0, maxHeight - header.height)
    // The body as high as its content (a body that scrolls itself gives the height it wants), cut
    // to the room left under the header.
    readonly property real bodyHeight: collapsed ? 0 : Math.min(body.implicitHeight, bodyRoom)
    // Header and body as high as the content, whatever the room.
    readonly property real wholeHeight: header.height + (collapsed ? 0 : body.implicitHeight)

    implicitWidth: 400
    implicitHeight: header.height + bodyHeight
    height: Math.min(maxHeight, implicitHeight)

    // Entry: from 94 % up to (never past) full size; hovered windows stand out a little.
    property real entry: 0.94
    scale: Math.min(1, entry) * hoverScale
    property real hoverScale: hover.hovered ? 1.012 : 1
    Behavior on hoverScale { NumberAnimation { duration: 140 } }
    NumberAnimation on entry { from: 0.94; to: 1; duration: 380; easing.type: Easing.OutBack }

    HoverHandler { id: hover }

    // The fraction of a pixel in the place where the window comes to rest (its host says).
    property point restFraction: Qt.point(0, 0)
    // Whether the card carries the window's scanlines (the host's overlay of lines leaves the
    // panel windows out), laid for the window's row where it rests (`restY`, in the window).
    property bool scanlines: false
    property real restY: 0

    // The glows and the card. A tile is inert: while it is not hovered it is drawn from one
    // picture of this (made again only when something in it changes), so a frame blends ten
    // pictures while the tiles glide or rest instead of drawing every card, row and text again.
    // The picture reaches as far as the glows, whole pixels wide and high, and lies on whole
    // pixels at the resting place: one texel to one pixel there, within two colour levels of the
    // pixels drawn directly. It is sampled smoothly only while the entry scales it.
    Item {
        id: picture
        objectName: "panelPicture"
        x: -glows.reach - win.restFraction.x
        y: -glows.reach - win.restFraction.y
        width: Math.ceil(win.width + win.restFraction.x) + 2 * glows.reach
        height: Math.ceil(win.height + win.restFraction.y) + glows.reach + glows.reachBelow
        layer.enabled: win.tile && !hover.hovered
        layer.smooth: win.scale !== 1

        // The shadow and the accent glow reach past the card by their glow and corner radius (42,
        // the shadow 10 further down; hovered, the shadow 48 and 13 further down). Both are drawn
        // into one picture, made again only when the window's size, hover or highlight changes:
        // each frame then blends that picture once instead of the two glows' pictures. It is no
        // larger than they reach: every pixel of it is blended on every frame.
        Item {
            id: glows
            readonly property real reach: hover.hovered ? 48 : 42
            readonly property real reachBelow: hover.hovered ? 61 : 52
            x: win.restFraction.x
            y: win.restFraction.y
            width: card.width + 2 * reach
            height: card.height + reach + reachBelow
            layer.enabled: true
            // One texel to one pixel, and soft throughout: nearest sampling looks the same.
            layer.smooth: false

            RectGlow {
                x: glows.reach
                y: glows.reach + (hover.hovered ? 13 : 10)
                width: card.width
                height: card.height
                glowRadius: hover.hovered ? 18 : 15
                cornerRadius: 12 + glowRadius
                color: Qt.rgba(0, 0, 0, hover.hovered ? 0.6 : 0.5)
            }
            RectGlow {
                x: glows.reach
                y: glows.reach
                width: card.width
                height: card.height
                glowRadius: 15
                cornerRadius: 27
                color: Qt.rgba(win.accent.r, win.accent.g, win.accent.b, win.lit ? 0.38 : 0.18)
            }
        }

        Rectangle {
            id: card
            objectName: "panelCard"
            x: glows.reach + win.restFraction.x
            y: glows.reach + win.restFraction.y
            width: win.width
            height: win.height
            radius: 12
            color: "#f20b1730"
            clip: true
            border.width: win.lit ? 1.8 : 1.2
            border.color: Qt.rgba(win.accent.r, win.accent.g, win.accent.b, win.lit ? 0.8 : 0.36)

            Item {
                id: header
                objectName: "panelHeader"
                width: parent.width
                height: 38

                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Qt.rgba(win.accent.r, win.accent.g, win.accent.b, 0.1) }
                        GradientStop { position: 1; color: "transparent" }
                    }
                }
                Rectangle { width: 3; height: parent.height; color: win.accent }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Qt.rgba(win.accent.r, win.accent.g, win.accent.b, 0.18)
                }

                // Taps and drags over the whole header (a tile's too); the buttons lie above it.
                // The header only starts a drag: the shell follows the pointer at the window from
                // there (PanelDrag), as the window under the pointer may be made anew as it goes.
                MouseArea {
                    id: headerArea
                    objectName: "panelHeaderArea"
                    anchors.fill: parent
                    cursorShape: win.canDrag ? Qt.SizeAllCursor : Qt.ArrowCursor
                    property point pressed
                    property bool dragging: false
                    onPressed: (mouse) => {
                        pressed = mapToItem(null, mouse.x, mouse.y)
                        dragging = false
                    }
                    onPositionChanged: (mouse) => {
                        if (!win.canDrag || dragging)
                            return
                        const p = mapToItem(null, mouse.x, mouse.y)
                        if (Math.hypot(p.x - pressed.x, p.y - pressed.y) < Qt.styleHints.startDragDistance)
                            return
                        dragging = true
                        // The shell follows the pointer from the press on (PanelDrag).
                        win.dragStarted(pressed.x, pressed.y)
                    }
                    onCanceled: if (dragging) win.dragEnded()
                    onClicked: if (!dragging) win.tapped()
                }

                Row {
                    x: 12
                    width: parent.width - 24
                    height: parent.height
                    spacing: 8

                    HudIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14; height: 14
                        name: win.def.icon || ""
                        color: win.accent
                    }
                    GlowText {
                        objectName: "panelTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 14 - 8 - buttons.width - 8
                        text: win.def.title || ""
                        fontSize: 10
                        color: win.accent
                        letterSpacing: 2
                        label.elide: Text.ElideRight
                    }
                    Row {
                        id: buttons
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        TapScale {
                            objectName: "panelCollapse"
                            visible: win.canCollapse && !win.tile
                            width: 15; height: 15
                            onTapped: win.collapseTapped()
                            HudIcon {
                                anchors.centerIn: parent
                                width: 13; height: 13
                                name: win.collapsed ? "unfoldMore" : "unfoldLess"
                                color: Qt.rgba(1, 1, 1, 0.3)
                            }
                        }
                        TapScale {
                            objectName: "panelPin"
                            visible: win.canPin && !win.tile
                            width: 15; height: 15
                            onTapped: win.pinTapped()
                            HudIcon {
                                anchors.centerIn: parent
                                width: 13; height: 13
                                name: win.pinned ? "pinFilled" : "pin"
                                color: win.pinned ? win.accent : Qt.rgba(1, 1, 1, 0.3)
                            }
                        }
                        TapScale {
                            objectName: "panelClose"
                            width: 17; height: 17
                            onTapped: win.closeTapped()
                            HudIcon {
                                anchors.centerIn: parent
                                width: 15; height: 15
                                name: "close"
                                color: Qt.rgba(1, 1, 1, 0.38)
                            }
                        }
                    }
                }
            }

            PanelBody {
                id: body
                objectName: "panelBody"
                y: header.height
                width: parent.width
                height: win.bodyHeight
                visible: !win.collapsed
                def: win.def
                tile: win.tile
                feed: win.feed
                root: win.root
            }

            // A tile shows it only where it is cut short.
            Rectangle {
                visible: win.bounded && (!win.tile || win.cut) && !win.collapsed
                anchors.bottom: parent.bottom
                width: parent.width
                height: 18
                gradient: Gradient {
                    GradientStop { position: 0; color: "#000b1730" }
                    GradientStop { position: 1; color: "#f20b1730" }
                }
            }

            // A tile takes a tap anywhere below its header and passes nothing to its body; its
            // header drags it and keeps its button.
            MouseArea {
                objectName: "panelTileArea"
                y: header.height
                width: parent.width
                height: parent.height - header.height
                visible: win.tile
                onClicked: win.tapped()
            }
        }

        // The window's scanlines over the card, in the picture: on the rows of the window where
        // the picture rests (its top lies on a whole row there).
        ScanlinePainter {
            objectName: "panelScanlines"
            visible: win.scanlines
            anchors.fill: parent
            whole: false
            areas: [Qt.rect(card.x, card.y, card.width, card.height)]
            firstLine: -(Math.round(win.restY - win.restFraction.y) - glows.reach)
        }
    }
}
