import QtQuick
import QuenMark

// "THROUGH TOR": shown only while the own chain is reached over the onion; otherwise it takes no
// space at all.
Item {
    id: banner
    property bool shown: false
    property string line: "The node sees an exit of the Tor network, not you."

    visible: shown
    implicitWidth: 320
    implicitHeight: shown ? box.height + 8 : 0

    Rectangle {
        id: box
        visible: banner.shown
        x: 16
        y: 4
        width: banner.width - 32
        height: column.implicitHeight + 20
        radius: 10
        color: Qt.rgba(OrvaneTheme.violet.r, OrvaneTheme.violet.g, OrvaneTheme.violet.b, 0.07)
        border.width: 1
        border.color: Qt.rgba(OrvaneTheme.violet.r, OrvaneTheme.violet.g, OrvaneTheme.violet.b, 0.4)
        Row {
            x: 12
            y: 10
            spacing: 10
            WalletIcon {
                width: 14
                height: 14
                name: "shield"
                color: OrvaneTheme.violet
            }
            Column {
                id: column
                width: box.width - 48
                spacing: 3
                Text {
                    objectName: "modeBannerTitle"
                    text: "THROUGH TOR"
                    color: OrvaneTheme.violet
                    font.family: OrvaneTheme.fontTitle
                    font.pixelSize: 9
                    font.weight: Font.Bold
                    font.letterSpacing: 1.8
                }
                Text {
                    objectName: "modeBannerLine"
                    width: parent.width
                    text: banner.line
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: OrvaneTheme.wallet.small
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
            }
        }
    }
}
