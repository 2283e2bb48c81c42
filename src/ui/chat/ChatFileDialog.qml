import QtQuick
import QtQuick.Dialogs

// The chat picker's file dialog (open or save): it answers through `reply` once.
FileDialog {
    id: dialog
    required property QtObject reply
    onAccepted: reply.done(dialog.selectedFile)
    onRejected: reply.done("")
}
