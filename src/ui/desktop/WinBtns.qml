import QtQuick
import QuenMark

// The desktop's window buttons: minimise, maximise or restore, close.
Row {
    property WindowControls controls

    HoverBtn {
        objectName: "winMinimise"
        hoverIcon: "minus"
        hoverColor: Qt.rgba(1, 1, 1, 0.7)
        onTap: controls.minimise()
    }
    HoverBtn {
        objectName: "winMaximise"
        hoverIcon: "square"
        hoverColor: Qt.rgba(1, 1, 1, 0.7)
        onTap: controls.toggleMaximise()
    }
    HoverBtn {
        objectName: "winClose"
        hoverIcon: "close"
        hoverColor: OrvaneTheme.error
        onTap: controls.close()
    }
}
