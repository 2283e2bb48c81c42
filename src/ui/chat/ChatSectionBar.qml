import QtQuick
import QuenMark

// The sidebar's three tabs (MESSAGES, CONTACTS, GROUPS) above a hairline. The current tab is
// underlined and cyan; only MESSAGES carries the unread figure, in a red pill. A tap on any tab,
// the current one included, reports its section.
Item {
    id: bar
    property int current: 0
    property int unread: 0
    signal selected(int section)

    implicitHeight: 41

    readonly property var tabs: [
        { label: "MESSAGES", icon: "chat" },
        { label: "CONTACTS", icon: "people" },
        { label: "GROUPS", icon: "groups" }
    ]

    Row {
        width: parent.width
        height: 40
        Repeater {
            model: bar.tabs
            Item {
                id: tab
                objectName: "chatTab" + index
                readonly property bool chosen: index === bar.current
                readonly property int figure: index === 0 ? bar.unread : 0
                readonly property color ink: chosen ? OrvaneTheme.accent : OrvaneTheme.wallet.dim
                width: bar.width / 3
                height: 40

                // Icon (with the pill beside it) over the label: three tabs share a 210-pixel
                // sidebar.
                Column {
                    anchors.centerIn: parent
                    spacing: 3
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 5
                        WalletIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 14
                            height: 14
                            name: modelData.icon
                            color: tab.ink
                        }
                        Rectangle {
                            objectName: "chatTabPill" + index
                            visible: tab.figure > 0
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(14, figureText.implicitWidth + 8)
                            height: 13
                            radius: 6.5
                            color: "#ffed4245"
                            Text {
                                id: figureText
                                objectName: "chatTabFigure" + index
                                anchors.centerIn: parent
                                text: String(tab.figure)
                                textFormat: Text.PlainText
                                color: "white"
                                font.family: OrvaneTheme.fontMono
                                font.weight: Font.Bold
                                font.pixelSize: 8
                            }
                        }
                    }
                    Text {
                        objectName: "chatTabLabel" + index
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.label
                        textFormat: Text.PlainText
                        color: tab.ink
                        font.family: OrvaneTheme.fontTitle
                        font.weight: tab.chosen ? Font.Black : Font.Normal
                        font.pixelSize: 7
                        font.letterSpacing: 0.6
                    }
                }
                Rectangle {
                    visible: tab.chosen
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 2
                    color: OrvaneTheme.accent
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: bar.selected(index)
                }
            }
        }
    }
    Rectangle {
        y: 40
        width: parent.width
        height: 1
        color: OrvaneTheme.wallet.hairline
    }
}
