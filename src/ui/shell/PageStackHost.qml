import QtQuick
import QuenMark

// Where the full pages open (PageStack): the stack is built when the first page opens (Pages.push
// asks for it), so that a start that opens no page loads no Qt Quick Controls.
Loader {
    id: host
    objectName: "pageStackHost"
    active: false
    source: active ? Qt.resolvedUrl("PageStack.qml") : ""

    Component.onCompleted: Pages.host = host
    Component.onDestruction: if (Pages.host === host) Pages.host = null
}
