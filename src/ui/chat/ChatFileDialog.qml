import QtQuick
import QtQuick.Dialogs

// The chat picker's file dialog (open or save): it answers through `reply` once.
FileDialog {
    id: dialog
    required property QtObject reply
    // Qt 6.4's own dialog reads "Open" on its accept button in save mode too.
    acceptLabel: fileMode === FileDialog.SaveFile ? "Save" : ""
    onAccepted: reply.done(dialog.selectedFile)
    onRejected: reply.done("")
}
