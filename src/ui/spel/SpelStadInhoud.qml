import QtQuick
import QuenMark

// The city picker's body (360 × 460): the five countries, the search field, then the cities that
// match (or, while the first country is not chosen, why it must be), and CANCEL.
Column {
    id: body
    property QtObject vraag
    spacing: 8
    height: 460

    Flow {
        id: landen
        width: body.width
        spacing: 6
        Repeater {
            model: body.vraag ? body.vraag.landen : []
            WalletChip {
                objectName: "spelStadLand" + modelData.code
                text: modelData.naam
                color: OrvaneTheme.healthy
                filled: modelData.gekozen
                fillAlpha: modelData.gekozen ? 71 / 255 : 0.05
                ink: modelData.gekozen ? "white" : OrvaneTheme.wallet.small
                onClicked: body.vraag.kiesLand(modelData.code)
            }
        }
    }
    WalletField {
        id: zoek
        objectName: "spelStadZoek"
        x: -16
        width: body.width + 32
        enabled: body.vraag && !body.vraag.wachtOpLand
        opacity: enabled ? 1 : 0.4
        hint: body.vraag ? body.vraag.hint : ""
        text: body.vraag ? body.vraag.zoek : ""
        onEdited: (t) => body.vraag.zoek = t
        Component.onCompleted: if (body.vraag && !body.vraag.eerstLand) zoek.input.forceActiveFocus()
    }
    Item {
        width: body.width
        height: body.height - landen.height - zoek.height - annuleer.height - 3 * body.spacing

        Text {
            objectName: "spelStadWacht"
            visible: body.vraag && body.vraag.wachtOpLand
            width: parent.width
            text: body.vraag ? body.vraag.wachtTekst : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.4
            color: OrvaneTheme.wallet.text
            font.family: OrvaneTheme.fontMono
            font.pixelSize: 11
        }
        ListView {
            id: lijst
            objectName: "spelStadLijst"
            anchors.fill: parent
            visible: body.vraag && !body.vraag.wachtOpLand
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: body.vraag ? body.vraag.steden : []
            delegate: Item {
                objectName: "spelStad" + index
                width: lijst.width
                height: 30
                Text {
                    anchors.left: parent.left
                    anchors.right: code.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.naam
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "white"
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 11
                }
                Text {
                    id: code
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.land
                    textFormat: Text.PlainText
                    color: OrvaneTheme.attention
                    font.family: OrvaneTheme.fontMono
                    font.pixelSize: 10
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: body.vraag.kies(index)
                }
            }
        }
    }
    WalletButton {
        id: annuleer
        objectName: "spelStadCancel"
        width: body.width
        compact: true
        caption: "CANCEL"
        color: OrvaneTheme.wallet.label
        onClicked: body.vraag.annuleer()
    }
}
