import QtQuick
import QuenMark

// A filled, outlined text field 16 pixels from the sides: the hint while empty, the label in
// capitals above it when given. `obscure` shows every character as "•" on one line. The text is
// the caller's: it is shown from `text` and every edit is reported through edited().
Item {
    id: field
    property string text
    property string hint
    property string label
    property int lines: 1
    property bool obscure: false
    property bool number: false
    // A view at the end of the field (a paste icon, MAX), given at least 44 × 44 pixels.
    property Component suffix: null
    signal edited(string text)
    signal submitted()

    readonly property bool multi: lines > 1 && !obscure
    readonly property Item input: multi ? edit : line
    readonly property real suffixRoom: suffix ? Math.max(44, end.item ? end.item.implicitWidth : 44) : 0

    implicitWidth: 320
    implicitHeight: (label !== "" ? caption.implicitHeight + 6 : 0) + box.height + 8

    // Empties the line, its undo history included (a secret must not come back with undo), and
    // shows `text` again.
    function wipe() {
        line.text = ""
        line.text = Qt.binding(function() { return field.text })
    }

    Text {
        id: caption
        x: 16
        visible: field.label !== ""
        text: field.label.toUpperCase()
        textFormat: Text.PlainText
        color: OrvaneTheme.wallet.label
        font.family: OrvaneTheme.fontTitle
        font.pixelSize: 8
        font.letterSpacing: 1.2
    }

    Rectangle {
        id: box
        x: 16
        y: field.label !== "" ? caption.implicitHeight + 6 : 0
        width: field.width - 32
        // A field of several lines keeps that height and scrolls: a pasted document must not
        // stretch the screen around it.
        height: field.multi ? 30 + 19 * field.lines : 50
        radius: 10
        color: OrvaneTheme.wallet.fieldFill
        border.width: 1
        border.color: field.input.activeFocus ? Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.6)
                                             : OrvaneTheme.wallet.fieldBorder

        // A press anywhere in the box, not only on the text line, types into this field.
        MouseArea {
            objectName: field.objectName ? field.objectName + "Box" : ""
            anchors.fill: parent
            cursorShape: Qt.IBeamCursor
            onPressed: field.input.forceActiveFocus()
        }

        Text {
            objectName: field.objectName ? field.objectName + "Hint" : ""
            x: 14
            y: 15
            width: parent.width - 28 - field.suffixRoom
            visible: field.text === ""
            text: field.hint
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: OrvaneTheme.wallet.faint
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 12
        }

        TextInput {
            id: line
            objectName: field.objectName ? field.objectName + "Input" : ""
            visible: !field.multi
            x: 14
            y: 15
            width: parent.width - 28 - field.suffixRoom
            text: field.text
            echoMode: field.obscure ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            inputMethodHints: field.number ? Qt.ImhFormattedNumbersOnly
                                           : (field.obscure ? Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText : Qt.ImhNone)
            selectByMouse: true
            clip: true
            color: "white"
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 14
            onTextEdited: field.edited(text)
            onAccepted: field.submitted()
        }

        Flickable {
            id: editView
            visible: field.multi
            x: 14
            y: 15
            width: parent.width - 28 - field.suffixRoom
            height: parent.height - 30
            contentWidth: width
            contentHeight: edit.contentHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            // Keeps the cursor in sight while typing beyond the lines shown.
            function follow(r) {
                if (contentY > r.y)
                    contentY = r.y
                else if (contentY + height < r.y + r.height)
                    contentY = r.y + r.height - height
            }

            TextEdit {
                id: edit
                objectName: field.objectName ? field.objectName + "Edit" : ""
                width: editView.width
                // Down to the box's last line, so that a press below the text still lands here.
                height: Math.max(implicitHeight, editView.height)
                text: field.text
                onCursorRectangleChanged: editView.follow(cursorRectangle)
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                color: "white"
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 14
                onTextChanged: if (text !== field.text) field.edited(text)
            }
        }

        Loader {
            id: end
            anchors.right: parent.right
            anchors.top: parent.top
            width: field.suffixRoom
            height: Math.max(44, parent.height)
            sourceComponent: field.suffix
        }
    }
}
