import QtQuick
import QuenMark

// A text button of the world page host's panels and dialog: a caption in the title font.
Item {
    id: button

    property string caption
    property real size: 9
    property real spacing: 1.2
    property color tint: OrvaneTheme.accent
    signal tapped()

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 20

    Text {
        id: label
        anchors.centerIn: parent
        text: button.caption
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: button.size
        font.letterSpacing: button.spacing
        color: button.tint
    }

    TapHandler {
        onTapped: button.tapped()
    }
}
