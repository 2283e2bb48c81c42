import QtQuick
import QuenMark

// An icon by name from either icon set (HudIcon, WalletIcon): each draws only the names it knows,
// so a model can name any icon of the house.
Item {
    property string name
    property color color: "white"

    implicitWidth: 14
    implicitHeight: 14

    HudIcon {
        anchors.fill: parent
        name: parent.name
        color: parent.color
    }
    WalletIcon {
        anchors.fill: parent
        name: parent.name
        color: parent.color
    }
}
