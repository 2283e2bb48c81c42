import QtQuick
import QtQuick.Controls
import QuenMark

// Full pages over the phone shell, inside the window bar (see Pages): hidden and out of the
// pointer's way while empty. A page slides in from the right and out again; nothing moves at rest.
StackView {
    id: stack
    objectName: "pageStack"
    visible: depth > 0 || busy

    Component.onCompleted: Pages.stack = stack
    Component.onDestruction: if (Pages.stack === stack) Pages.stack = null

    pushEnter: Transition {
        XAnimator { from: stack.width; to: 0; duration: 240; easing.type: Easing.OutCubic }
    }
    pushExit: Transition {}
    popEnter: Transition {}
    popExit: Transition {
        XAnimator { from: 0; to: stack.width; duration: 200; easing.type: Easing.InCubic }
    }
}
