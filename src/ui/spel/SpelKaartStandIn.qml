import QtQuick
import QuenMark

// A stand-in for the game screen until the games come: the same parameters as the game screen
// (wallet, service, city, tab, full-screen mode), a page that says the screen is not here yet and,
// full-screen, a way back.
Rectangle {
    id: card
    objectName: "spelKaartStandIn"

    property QtObject wallet: null
    property QtObject api: null
    property string stad: ""
    property string tab: ""
    property bool fullScreen: false
    signal closed()

    color: fullScreen ? OrvaneTheme.pageBackground : OrvaneTheme.surface
    radius: fullScreen ? 0 : 12
    border.width: fullScreen ? 0 : 1
    border.color: OrvaneTheme.hairline
    implicitWidth: 480
    implicitHeight: body.implicitHeight + 48

    Column {
        id: body
        anchors.centerIn: parent
        width: parent.width - 56
        spacing: 12

        HudIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 34
            height: 34
            name: "hexagon"
            color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.55)
        }
        Text {
            objectName: "spelKaartTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "THE GAME"
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 12
            font.weight: Font.Bold
            font.letterSpacing: 1.6
            color: Qt.rgba(1, 1, 1, 0.7)
        }
        Text {
            objectName: "spelKaartText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            lineHeight: 1.4
            text: "The game screen is not available yet in this Quen Mark."
            font.family: OrvaneTheme.fontBody
            font.pixelSize: 13
            color: Qt.rgba(1, 1, 1, 0.5)
        }
        Text {
            objectName: "spelKaartWhere"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            visible: card.stad !== "" || card.tab !== ""
            text: (card.stad !== "" ? "city " + card.stad : "") + (card.stad !== "" && card.tab !== "" ? " · " : "")
                  + (card.tab !== "" ? "tab " + card.tab : "")
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 11
            color: Qt.rgba(1, 1, 1, 0.35)
        }
        WorldTextButton {
            objectName: "spelKaartBack"
            visible: card.fullScreen
            anchors.horizontalCenter: parent.horizontalCenter
            caption: "BACK"
            size: 10
            spacing: 1.4
            tint: OrvaneTheme.accent
            onTapped: card.closed()
        }
    }
}
