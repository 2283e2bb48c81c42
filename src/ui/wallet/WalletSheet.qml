import QtQuick
import QtQuick.Window
import QuenMark

// The wallet's bottom sheet: a dimmed backdrop that closes it, and a dark panel (0xFF0C1426, 18-pixel
// top corners, a drag handle) as tall as its content and at most 92 % of the window, lifted by the
// on-screen keyboard. The content is made anew each time the sheet opens (its state starts fresh)
// and released when it closes; it scrolls when it does not fit, while the sheet's answers (when it
// has them) stay at its foot, in view from the moment it opens. The frame itself is made when the
// sheet first opens and kept after that: a sheet never opened costs a start nothing.
Item {
    id: frame

    property bool open: false
    // False for a sheet whose owner decides (open is bound): close() then only reports.
    property bool closesItself: true
    property Component content: null
    // The buttons that answer what the sheet asks, below the content and never scrolled away;
    // made and released with the content. A sheet too low to keep `contentRoom` of its content
    // in view above them (a small panel, the keyboard up) scrolls them with the content instead,
    // so that what they answer can always be read.
    property Component answers: null
    property real contentRoom: 120
    // Room left free at the foot for what the host draws over it (the phone shell's raised middle
    // button): the panel reaches down under it, its content and answers stay above it.
    property real bottomCover: 0
    // A short confirmation shown over the sheet's lower edge, where the eye is, whatever is
    // scrolled; "" shows none. The owner decides how long it stays.
    property string snack: ""
    // The snack says that something was refused: in the warning colour, and read whole.
    property bool snackWarns: false
    readonly property Item item: made.item ? made.item.content : null
    readonly property real keyboard: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    readonly property real handleRoom: 24
    // A refusal covers none of the content: the sheet makes room for it below the content.
    readonly property real snackRoom: snackWarns && snack !== "" && made.item ? made.item.snackHeight + 18 : 0
    readonly property real answersHeight: made.item ? made.item.answersHeight : 0
    readonly property bool answersPinned: Math.min(height * 0.92, height - keyboard) - handleRoom - bottomCover
                                          - answersHeight >= contentRoom
    signal closed()

    function close() {
        if (!open)
            return
        if (closesItself)
            open = false
        closed()
    }

    visible: open
    z: 20

    Loader {
        id: made
        anchors.fill: parent
        active: false
        sourceComponent: Component {
            Item {
                readonly property Item content: loader.item
                readonly property real snackHeight: snackBox.height
                readonly property real answersHeight: foot.height

                Rectangle {
                    objectName: "sheetBackdrop"
                    anchors.fill: parent
                    color: "#99000000"
                    MouseArea { anchors.fill: parent; onClicked: frame.close() }
                }

                Item {
                    id: panel
                    objectName: frame.objectName ? frame.objectName + "Panel" : "sheetPanel"
                    width: frame.width
                    height: Math.min(frame.height * 0.92, frame.height - frame.keyboard,
                                     frame.handleRoom + (loader.item ? loader.item.implicitHeight : 0) + 16
                                     + frame.snackRoom + footRoom + frame.bottomCover)
                    y: frame.height - frame.keyboard - height
                    // What the answers take at the foot while they stay there.
                    readonly property real footRoom: frame.answersPinned ? foot.height : 0

                    Rectangle {
                        anchors.fill: parent
                        radius: 18
                        color: "#ff0c1426"
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: Math.min(18, parent.height)
                        color: "#ff0c1426"
                    }
                    // Taps inside the panel stay there.
                    MouseArea { anchors.fill: parent }

                    Rectangle {
                        objectName: "sheetHandle"
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 10
                        width: 40
                        height: 4
                        radius: 2
                        color: Qt.rgba(1, 1, 1, 0.24)
                    }
                    // Pulling the handle down closes the sheet.
                    MouseArea {
                        width: parent.width
                        height: frame.handleRoom
                        property real startY: 0
                        onPressed: (mouse) => startY = mouse.y
                        onReleased: (mouse) => { if (mouse.y - startY > 40) frame.close() }
                    }

                    Flickable {
                        id: scroller
                        objectName: frame.objectName ? frame.objectName + "Scroller" : "sheetScroller"
                        y: frame.handleRoom
                        width: parent.width
                        height: Math.max(0, parent.height - frame.handleRoom - panel.footRoom - frame.bottomCover)
                        contentWidth: width
                        contentHeight: (loader.item ? loader.item.implicitHeight + 16 : 0)
                                       + (frame.answersPinned ? 0 : foot.height)
                        bottomMargin: frame.snackRoom
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true

                        Loader {
                            id: loader
                            width: scroller.width
                            active: frame.open
                            sourceComponent: frame.content
                        }
                    }

                    // At the panel's foot, or below the content in what scrolls.
                    Loader {
                        id: foot
                        objectName: frame.objectName ? frame.objectName + "Answers" : "sheetAnswers"
                        parent: frame.answersPinned ? panel : scroller.contentItem
                        y: frame.answersPinned ? panel.height - frame.bottomCover - height
                                               : (loader.item ? loader.item.implicitHeight + 16 : 0)
                        width: panel.width
                        height: item ? item.implicitHeight : 0
                        active: frame.open && frame.answers !== null
                        sourceComponent: frame.answers
                    }

                    Rectangle {
                        id: snackBox
                        objectName: frame.objectName ? frame.objectName + "Snack" : "sheetSnack"
                        visible: frame.snack !== ""
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 18 + panel.footRoom + frame.bottomCover
                        width: Math.min(parent.width - 32, snackText.implicitWidth + 32)
                        height: snackText.implicitHeight + 20
                        radius: 10
                        color: "#f2101c33"
                        border.width: 1
                        readonly property color ink: frame.snackWarns ? OrvaneTheme.attention : OrvaneTheme.healthy
                        border.color: Qt.rgba(ink.r, ink.g, ink.b, 0.5)
                        Text {
                            id: snackText
                            objectName: frame.objectName ? frame.objectName + "SnackText" : "sheetSnackText"
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, parent.parent.width - 64)
                            text: frame.snack
                            textFormat: Text.PlainText
                            elide: frame.snackWarns ? Text.ElideNone : Text.ElideRight
                            wrapMode: frame.snackWarns ? Text.Wrap : Text.NoWrap
                            color: parent.ink
                            font.family: OrvaneTheme.fontMono
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }
    }
    onOpenChanged: if (open) made.active = true
    Component.onCompleted: if (open) made.active = true
}
