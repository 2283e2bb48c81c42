import QtQuick
import QtQuick.Controls
import QuenMark

// The door's pass field. A Qt Quick Controls field in a file of its own, which the world page loads
// when the door first shows: WORLD without the door loads no Qt Quick Controls.
TextField {
    id: passField
    objectName: "worldPassField"
    echoMode: TextInput.Password
    passwordCharacter: "•"
    placeholderText: "je pas"
    placeholderTextColor: Qt.rgba(1, 1, 1, 0.3)
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
    color: "white"
    font.pixelSize: 13
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    background: Rectangle {
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b,
                              passField.activeFocus ? 0.7 : 0.28)
    }
}
