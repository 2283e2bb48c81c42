import QtQuick
import QuenMark

// The child, shrinking to 0.96 while pressed and back to 1 on release or cancel (110 ms, ease
// out). A tap (press and release inside) emits tapped(); the whole box takes the touches, also
// where the child is transparent.
Item {
    id: tap

    default property alias content: contentLayer.data
    signal tapped()
    readonly property alias pressed: area.pressed

    implicitWidth: contentLayer.childrenRect.width
    implicitHeight: contentLayer.childrenRect.height
    scale: area.pressed ? 0.96 : 1

    Behavior on scale {
        NumberAnimation {
            duration: 110
            easing.type: Easing.OutCubic
        }
    }

    Item {
        id: contentLayer
        anchors.fill: parent
    }

    MouseArea {
        id: area
        objectName: tap.objectName ? tap.objectName + "Area" : ""
        anchors.fill: parent
        onClicked: tap.tapped()
    }
}
