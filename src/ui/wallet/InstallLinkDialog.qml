import QtQuick
import QuenMark

// A one-use install link: its QR code on white, the URL to mark, and COPY.
Item {
    id: dialog
    objectName: "installLinkDialog"
    property WalletPanelState model

    visible: model.linkOpen
    // Above every sheet, like the prompt.
    z: 30

    Rectangle {
        anchors.fill: parent
        color: "#b3000000"
        MouseArea {
            anchors.fill: parent
            onClicked: dialog.model.closeLink()
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 400)
        height: column.implicitHeight + 36
        radius: 14
        color: OrvaneTheme.wallet.dialogFill
        border.width: 1
        border.color: OrvaneTheme.hairline
        MouseArea { anchors.fill: parent }

        Column {
            id: column
            y: 18
            x: 18
            width: parent.width - 36
            spacing: 12
            Text {
                objectName: "linkTitle"
                width: parent.width
                text: "Link for " + dialog.model.linkLabel
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: OrvaneTheme.attention
                font.family: OrvaneTheme.fontTitle
                font.weight: Font.Bold
                font.pixelSize: 14
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 196
                height: 196
                color: "white"
                radius: 6
                Image {
                    objectName: "linkQr"
                    anchors.centerIn: parent
                    width: 180
                    height: 180
                    source: dialog.model.linkQr
                    smooth: false
                    fillMode: Image.PreserveAspectFit
                }
            }
            TextEdit {
                objectName: "linkUrl"
                width: parent.width
                text: dialog.model.linkUrl
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                color: OrvaneTheme.wallet.text
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
            Text {
                width: parent.width
                text: "Works once, expires after 24 hours."
                color: OrvaneTheme.wallet.label
                font.family: OrvaneTheme.fontMono
                font.pixelSize: 10
            }
            WalletButton {
                objectName: "linkCopy"
                anchors.right: parent.right
                width: 120
                compact: true
                caption: "COPY"
                color: OrvaneTheme.attention
                icon: "copy"
                onClicked: dialog.model.copyLink()
            }
        }
    }
}
