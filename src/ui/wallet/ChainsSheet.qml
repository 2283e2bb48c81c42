import QtQuick
import QuenMark

// The chains sheet: the four key families in their order, each folding on its header, the chains
// of an open family as rows, the note that counts the chains Tor leaves out, ADD A CHAIN. Every
// decision is ChainsSheetState's.
Column {
    id: view
    objectName: "chainsSheet"
    property ChainsSheetState model

    Repeater {
        model: view.model ? view.model.families : []
        Column {
            id: family
            objectName: "family_" + modelData.key
            width: view.width
            readonly property var data_: modelData

            Item {
                objectName: "familyHeader_" + family.data_.key
                width: family.width
                height: 40
                Row {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    WalletIcon {
                        width: 16; height: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: family.data_.open ? "arrowDown" : "chevronRight"
                        color: family.data_.accent
                    }
                    Rectangle {
                        width: 3; height: 14; radius: 1.5
                        anchors.verticalCenter: parent.verticalCenter
                        color: family.data_.accent
                    }
                    Text {
                        objectName: "familyTitle_" + family.data_.key
                        anchors.verticalCenter: parent.verticalCenter
                        text: family.data_.title
                        textFormat: Text.PlainText
                        color: family.data_.accent
                        font.family: OrvaneTheme.fontTitle
                        font.weight: Font.Bold
                        font.pixelSize: 10
                        font.letterSpacing: 1.2
                    }
                    Rectangle {
                        objectName: "familyDot_" + family.data_.key
                        visible: family.data_.dot
                        width: 6; height: 6; radius: 3
                        anchors.verticalCenter: parent.verticalCenter
                        color: family.data_.accent
                    }
                    Text {
                        objectName: "familyCount_" + family.data_.key
                        anchors.verticalCenter: parent.verticalCenter
                        text: family.data_.count
                        color: OrvaneTheme.wallet.label
                        font.family: OrvaneTheme.fontMono
                        font.pixelSize: 10
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: view.model.toggle(family.data_.key)
                }
            }

            WalletText {
                objectName: "familyDescription_" + family.data_.key
                width: family.width
                visible: family.data_.open && family.data_.description !== ""
                small: true
                text: family.data_.description
            }

            Repeater {
                model: family.data_.open ? family.data_.chains : []
                Item {
                    id: row
                    objectName: "chainRow_" + modelData.id
                    width: family.width
                    height: card.height
                    readonly property var chain: modelData

                    WalletCard {
                        id: card
                        x: 16
                        width: row.width - 32
                        border: row.chain.current ? Qt.rgba(row.chain.accent.r, row.chain.accent.g, row.chain.accent.b, 0.5)
                                                  : OrvaneTheme.wallet.hairline
                        padding: 11

                        Item {
                            width: parent.width
                            height: Math.max(34, names.implicitHeight)
                            MouseArea {
                                anchors.fill: parent
                                onClicked: view.model.choose(row.chain.id)
                            }
                            Rectangle {
                                objectName: "chainRadio_" + row.chain.id
                                anchors.verticalCenter: parent.verticalCenter
                                width: 14; height: 14; radius: 7
                                color: row.chain.current ? row.chain.accent : "transparent"
                                border.width: row.chain.current ? 0 : 1.5
                                border.color: OrvaneTheme.wallet.dim
                            }
                            Column {
                                id: names
                                x: 26
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - x - symbol.width - (remove.visible ? remove.width + 10 : 0) - 12
                                Text {
                                    objectName: "chainName_" + row.chain.id
                                    width: parent.width
                                    text: row.chain.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: row.chain.current ? OrvaneTheme.drawnOnSurface : OrvaneTheme.wallet.text
                                    font.family: OrvaneTheme.fontBody
                                    font.weight: Font.DemiBold
                                    font.pixelSize: 15
                                }
                                Text {
                                    objectName: "chainOnder_" + row.chain.id
                                    width: parent.width
                                    text: row.chain.onder
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: OrvaneTheme.wallet.small
                                    font.family: OrvaneTheme.fontMono
                                    font.pixelSize: 10
                                }
                            }
                            Text {
                                id: symbol
                                objectName: "chainSymbol_" + row.chain.id
                                anchors.right: remove.visible ? remove.left : parent.right
                                anchors.rightMargin: remove.visible ? 10 : 0
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.chain.symbol
                                textFormat: Text.PlainText
                                color: row.chain.accent
                                font.family: OrvaneTheme.fontTitle
                                font.weight: Font.Bold
                                font.pixelSize: 10
                            }
                            Item {
                                id: remove
                                objectName: "chainRemove_" + row.chain.id
                                visible: row.chain.user
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: 28; height: 28
                                WalletIcon {
                                    anchors.centerIn: parent
                                    width: 18; height: 18
                                    name: "delete"
                                    color: OrvaneTheme.pink
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: view.model.remove(row.chain.id)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    WalletText {
        objectName: "chainsLeftOut"
        width: view.width
        visible: view.model && view.model.leftOutText !== ""
        small: true
        text: view.model ? view.model.leftOutText : ""
    }

    WalletNote {
        objectName: "chainsRefusal"
        width: view.width
        visible: view.model && view.model.refusal !== ""
        color: OrvaneTheme.attention
        tinted: true
        text: view.model ? view.model.refusal : ""
    }

    WalletButton {
        objectName: "addChainButton"
        width: view.width
        caption: "ADD A CHAIN"
        icon: "plus"
        color: OrvaneTheme.accent
        onClicked: view.model.add()
    }
}
