import QtQuick
import QuenMark

// "Where does it get stuck?": the Tor diagnosis as selectable, scrollable text and CLOSE.
Item {
    id: dialog
    objectName: "diagnosisDialog"
    property WalletPanelState model

    visible: model.diagnosis !== ""
    // Above every sheet, like the prompt.
    z: 30

    Rectangle {
        anchors.fill: parent
        color: "#b3000000"
        MouseArea {
            anchors.fill: parent
            onClicked: dialog.model.closeDiagnosis()
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 460)
        height: Math.min(parent.height - 60, report.contentHeight + 140)
        radius: 14
        color: OrvaneTheme.surface
        border.width: 1
        border.color: OrvaneTheme.hairline
        MouseArea { anchors.fill: parent }

        Text {
            id: title
            objectName: "diagnosisTitle"
            x: 18
            y: 18
            width: parent.width - 36
            text: "Where does it get stuck?"
            color: OrvaneTheme.accent
            font.family: OrvaneTheme.fontTitle
            font.weight: Font.Bold
            font.pixelSize: 14
        }
        Flickable {
            id: scroller
            objectName: "diagnosisScroller"
            x: 18
            y: title.y + title.height + 14
            width: parent.width - 36
            height: parent.height - y - 72
            contentWidth: width
            contentHeight: report.contentHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            TextEdit {
                id: report
                objectName: "diagnosisText"
                width: scroller.width
                text: dialog.model.diagnosis
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: OrvaneTheme.wallet.text
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
        }
        WalletButton {
            objectName: "diagnosisClose"
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            width: 160
            compact: true
            caption: "CLOSE"
            onClicked: dialog.model.closeDiagnosis()
        }
    }
}
