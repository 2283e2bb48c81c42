import QtQuick
import QtQuick.Controls
import QuenMark

// The desktop SETTINGS panel: the server host, then the local voice agent (its state, wake words,
// speaker and microphone, a test sentence). It reads the agent when it starts and on "↻ reload".
Column {
    id: panel
    objectName: "settingsPanel"

    property QtObject root: null
    readonly property alias model: settings
    readonly property color lavender: OrvaneTheme.lavender
    readonly property color green: OrvaneTheme.healthy
    readonly property color cyan: OrvaneTheme.accent

    SettingsPanelState {
        id: settings
        root: panel.root
        // A load fills the field only while it holds no unsaved edit (the state decides).
        onWakeFieldChanged: if (panel.wakeField.text !== settings.wakeField) panel.wakeField.text = settings.wakeField
        Component.onCompleted: {
            settings.start()
            panel.hostField.text = settings.hostText
        }
    }

    component Caption: Text {
        textFormat: Text.PlainText
        color: Qt.rgba(panel.lavender.r, panel.lavender.g, panel.lavender.b, 0.34)
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 8
        font.letterSpacing: 2
        bottomPadding: 8
    }

    component SaveButton: TapScale {
        id: save
        signal saved()
        width: saveText.implicitWidth + 24
        height: saveText.implicitHeight + 20
        onTapped: saved()
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Qt.rgba(panel.lavender.r, panel.lavender.g, panel.lavender.b, 0.14)
            border.width: 1
            border.color: Qt.rgba(panel.lavender.r, panel.lavender.g, panel.lavender.b, 0.5)
        }
        Text {
            id: saveText
            anchors.centerIn: parent
            text: "SAVE"
            color: panel.lavender
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 9
            font.bold: true
        }
    }

    component FieldBox: Rectangle {
        property alias field: input
        property alias fieldName: input.objectName
        property string hint
        property bool multiline: false
        height: input.implicitHeight
        radius: 8
        color: "#80000d1a"
        border.width: 1
        border.color: Qt.rgba(panel.lavender.r, panel.lavender.g, panel.lavender.b, 0.18)
        TextArea {
            id: input
            width: parent.width
            leftPadding: 12; rightPadding: 12; topPadding: 10; bottomPadding: 10
            placeholderText: parent.hint
            placeholderTextColor: Qt.rgba(1, 1, 1, 0.24)
            textFormat: TextEdit.PlainText
            wrapMode: parent.multiline ? TextEdit.Wrap : TextEdit.NoWrap
            color: "white"
            font.family: OrvaneTheme.fontHint
            font.pixelSize: 12
            background: null
            // One line, or at most two for the wake words.
            Keys.onReturnPressed: (event) => { event.accepted = !parent.multiline || lineCount >= 2 }
            onTextChanged: if (!parent.multiline && text.indexOf("\n") >= 0) text = text.replace(/\n/g, "")
            clip: true
        }
    }

    component DeviceList: Column {
        id: list
        property var devices: []
        property bool offline: false
        signal picked(int index)
        width: parent.width
        spacing: 5
        Text {
            visible: list.offline
            text: "agent offline"
            color: Qt.rgba(1, 1, 1, 0.24)
            font.family: OrvaneTheme.fontHint
            font.pixelSize: 10
        }
        Repeater {
            model: list.devices
            TapScale {
                required property var modelData
                objectName: "device" + modelData.i
                width: list.width
                height: 30
                onTapped: list.picked(modelData.i)
                Rectangle {
                    anchors.fill: parent
                    radius: 7
                    color: modelData.selected ? Qt.rgba(panel.cyan.r, panel.cyan.g, panel.cyan.b, 0.14) : "#66000d1a"
                    border.width: 1
                    border.color: modelData.selected ? Qt.rgba(panel.cyan.r, panel.cyan.g, panel.cyan.b, 0.6) : Qt.rgba(1, 1, 1, 0.1)
                }
                Row {
                    x: 10
                    width: parent.width - 20
                    height: parent.height
                    spacing: 8
                    HudIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 13; height: 13
                        name: modelData.selected ? "radioOn" : "radioOff"
                        color: modelData.selected ? panel.cyan : Qt.rgba(1, 1, 1, 0.24)
                    }
                    Text {
                        objectName: "deviceName"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 13 - 16 - apiText.implicitWidth
                        text: modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: modelData.selected ? "white" : Qt.rgba(1, 1, 1, 0.54)
                        font.family: OrvaneTheme.fontHint
                        font.pixelSize: 10
                    }
                    Text {
                        id: apiText
                        objectName: "deviceApi"
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.api
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.24)
                        font.family: OrvaneTheme.fontTitle
                        font.pixelSize: 6
                        font.letterSpacing: 1
                    }
                }
            }
        }
    }

    Caption { text: "CONNECTION" }
    Row {
        width: panel.width
        spacing: 8
        FieldBox {
            id: hostBox
            width: parent.width - 8 - hostSave.width
            hint: "VPS host"
        }
        SaveButton { id: hostSave; objectName: "hostSave"; onSaved: settings.saveHost(panel.hostField.text) }
    }
    Item { width: 1; height: 16 }
    Caption { text: "VOICE ENGINE" }
    Row {
        spacing: 8
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 7; height: 7; radius: 3.5
            color: settings.ready ? OrvaneTheme.healthy : OrvaneTheme.error
        }
        Text {
            objectName: "voiceState"
            text: settings.ready ? "voice ready" : "agent offline / loading"
            color: Qt.rgba(1, 1, 1, 0.54)
            font.family: OrvaneTheme.fontHint
            font.pixelSize: 11
        }
    }
    Item { width: 1; height: 12 }
    Text {
        text: "Wake words (comma separated)"
        color: Qt.rgba(1, 1, 1, 0.38)
        font.family: OrvaneTheme.fontHint
        font.pixelSize: 10
        bottomPadding: 6
    }
    Row {
        width: panel.width
        spacing: 8
        FieldBox {
            id: wakeBox
            width: parent.width - 8 - wakeSave.width
            hint: "orvane, hey, oké\u2026"
            multiline: true
            fieldName: "wakeField"
        }
        // Every edit goes to the field's own state.
        Connections {
            target: wakeBox.field
            function onTextChanged() { settings.wakeField = wakeBox.field.text }
        }
        SaveButton { id: wakeSave; objectName: "wakeSave"; onSaved: settings.saveWake(panel.wakeField.text) }
    }
    Text {
        objectName: "followupLine"
        topPadding: 8
        text: "Follow-up window: " + settings.followupText + "s (keeps listening after a reply)"
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.3)
        font.family: OrvaneTheme.fontHint
        font.pixelSize: 9
    }
    Item { width: 1; height: 18 }
    Caption { text: "\u{1F50A} SPEAKER  (you hear ORVANE)" }
    DeviceList {
        objectName: "outputList"
        devices: settings.outputs
        offline: settings.outputsOffline
        onPicked: (i) => settings.pickOutput(i)
    }
    Item { width: 1; height: 8 }
    TapScale {
        objectName: "testVoice"
        anchors.horizontalCenter: parent.horizontalCenter
        width: testText.implicitWidth + 28
        height: testText.implicitHeight + 16
        onTapped: settings.testVoice()
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Qt.rgba(panel.green.r, panel.green.g, panel.green.b, 0.12)
            border.width: 1
            border.color: Qt.rgba(panel.green.r, panel.green.g, panel.green.b, 0.5)
        }
        Text {
            id: testText
            anchors.centerIn: parent
            text: "TEST VOICE"
            color: panel.green
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 9
            font.bold: true
            font.letterSpacing: 1.5
        }
    }
    Item { width: 1; height: 18 }
    Caption { text: "\u{1F3A4} MICROPHONE  (ORVANE hears you)" }
    DeviceList {
        objectName: "inputList"
        devices: settings.inputs
        offline: settings.inputsOffline
        onPicked: (i) => settings.pickInput(i)
    }
    Item { width: 1; height: 16 }
    TapScale {
        objectName: "settingsReload"
        anchors.horizontalCenter: parent.horizontalCenter
        width: reloadText.implicitWidth + 16
        height: reloadText.implicitHeight + 8
        onTapped: settings.load()
        Text {
            id: reloadText
            anchors.centerIn: parent
            text: "\u21bb reload"
            color: Qt.rgba(OrvaneTheme.glowCyan.r, OrvaneTheme.glowCyan.g, OrvaneTheme.glowCyan.b, 0.6)
            font.family: OrvaneTheme.fontTitle
            font.pixelSize: 9
            font.letterSpacing: 1
        }
    }

    property alias hostField: hostBox.field
    property alias wakeField: wakeBox.field
}
