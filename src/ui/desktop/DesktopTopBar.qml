import QtQuick
import QtQuick.Layouts
import QuenMark

// The desktop's top bar: the title, the local clock, three live figures of the own chain, the
// server connection dot and the window buttons. Everything left of the buttons moves the window.
// The figures are re-read with every tick of the clock; the tick stops while the bar is hidden or
// its window minimised.
Rectangle {
    id: bar
    objectName: "desktopTopBar"

    property QtObject root: null
    property QtObject feed: null
    readonly property alias model: barModel
    readonly property color cyan: OrvaneTheme.accent
    readonly property color faintCyan: OrvaneTheme.glowCyan

    height: 54
    gradient: Gradient {
        GradientStop { position: 0; color: "#ff071226" }
        GradientStop { position: 1; color: "#e0040a16" }
    }

    DesktopTopBarModel {
        id: barModel
        root: bar.root
        feed: bar.feed
        running: bar.visible && bar.Window.window !== null && bar.Window.window.visibility !== Window.Minimized
    }

    WindowControls {
        id: windowControls
        window: bar.Window.window
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: Qt.rgba(bar.faintCyan.r, bar.faintCyan.g, bar.faintCyan.b, 0.2)
    }

    // The drag-to-move area under the title, clock, figures and dot.
    MouseArea {
        objectName: "desktopMoveArea"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: winBtns.left }
        onPressed: windowControls.startMove()
    }

    RowLayout {
        anchors { left: parent.left; leftMargin: 22; top: parent.top; bottom: parent.bottom; right: winBtns.left }
        spacing: 0

        GlowText {
            objectName: "desktopTitle"
            Layout.alignment: Qt.AlignVCenter
            text: "QUEN MARK"
            fontSize: 18
            weight: Font.Black
            letterSpacing: 6
            color: bar.cyan
        }
        Text {
            Layout.leftMargin: 10
            Layout.alignment: Qt.AlignVCenter
            text: "ORVANE"
            color: Qt.rgba(bar.faintCyan.r, bar.faintCyan.g, bar.faintCyan.b, 0.2)
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 8
            font.letterSpacing: 3
        }
        Item { Layout.fillWidth: true }
        GlowText {
            objectName: "desktopClock"
            Layout.alignment: Qt.AlignVCenter
            text: barModel.clockText
            fontSize: 20
            weight: Font.Bold
            letterSpacing: 4
            color: bar.cyan
        }
        Item { Layout.fillWidth: true }

        DesktopFigure {
            objectName: "figureBlock"
            caption: "BLOCK"
            value: barModel.blockText
            colour: barModel.blockOk ? OrvaneTheme.violet : OrvaneTheme.error
        }
        Rectangle { Layout.leftMargin: 16; Layout.rightMargin: 16; width: 1; height: 24; color: Qt.rgba(bar.faintCyan.r, bar.faintCyan.g, bar.faintCyan.b, 0.2) }
        DesktopFigure {
            objectName: "figureValidators"
            caption: "VALIDATORS"
            value: barModel.validatorsText
            colour: barModel.validatorsAll ? OrvaneTheme.healthy : OrvaneTheme.attention
        }
        Rectangle { Layout.leftMargin: 16; Layout.rightMargin: 16; width: 1; height: 24; color: Qt.rgba(bar.faintCyan.r, bar.faintCyan.g, bar.faintCyan.b, 0.2) }
        DesktopFigure {
            objectName: "figureLastBlock"
            caption: "LAST BLOCK"
            value: barModel.lastBlockText
            colour: bar.cyan
        }
        StatusDot {
            objectName: "desktopConnection"
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.alignment: Qt.AlignVCenter
            on: barModel.connected
        }
        Rectangle { width: 1; height: 26; color: Qt.rgba(bar.faintCyan.r, bar.faintCyan.g, bar.faintCyan.b, 0.3) }
    }

    WinBtns {
        id: winBtns
        objectName: "desktopWinBtns"
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        controls: windowControls
    }
}
