import QtQuick

// PLACEHOLDER for the desktop gateway, which replaces this file's use in desktop mode.
PlaceholderHome {
    line: "Desktop gateway under construction"
}
