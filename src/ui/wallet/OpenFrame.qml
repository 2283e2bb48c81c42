import QtQuick
import QuenMark

// The open wallet: header, chain picker, the freeze notice on the own chain, the tab row, the body
// of the selected tab (cross-fading over 180 ms when the tab or the account changes), the status.
Column {
    id: frame
    objectName: "openFrame"
    property WalletPanelState model
    // The status note that shows (the frame's own at its end, or the tab's), for a host that
    // brings it into view.
    readonly property Item statusNote: statusNote.visible || !stage.current || !stage.current.statusNote
                                       ? statusNote : stage.current.statusNote
    signal chainsAsked()
    signal accountsAsked()
    signal claimAsked()

    Component.onCompleted: model.guardChain()

    Item { width: 1; height: 10 }
    WalletHeader {
        width: frame.width
        model: frame.model
        onAccountsAsked: frame.accountsAsked()
    }
    ChainPicker {
        width: frame.width
        model: frame.model
        onTapped: frame.chainsAsked()
    }
    WalletNote {
        objectName: "freezeNotice"
        visible: frame.model.freezeText !== ""
        width: frame.width
        text: frame.model.freezeText
        color: frame.model.freezeReached ? OrvaneTheme.accent : OrvaneTheme.attention
        tinted: true
    }
    WalletButton {
        objectName: "moveBalanceButton"
        visible: frame.model.freezeText !== "" && frame.model.freezeReached
        width: frame.width
        caption: "MOVE YOUR BALANCE"
        color: OrvaneTheme.accent
        onClicked: frame.claimAsked()
    }
    WalletTabs {
        objectName: "walletTabs"
        width: frame.width
        labels: frame.model.tabs
        icons: frame.model.tabIcons
        selected: frame.model.tab
        onPicked: (index) => frame.model.selectTab(index)
    }

    // The body: a new key fades the new body in over the old one, which fades out and goes.
    Item {
        id: stage
        objectName: "bodyStage"
        width: frame.width
        height: current ? current.implicitHeight : 0
        property Item current: null

        function show() {
            const old = stage.current
            stage.current = bodyComponent.createObject(stage, {label: frame.model.bodyLabel})
            if (old) {
                old.leaving = true
                stage.current.opacity = 0
                stage.current.fadeIn.start()
            }
        }
        Component.onCompleted: show()
        Connections {
            target: frame.model
            function onBodyChanged() { stage.show() }
        }

        Component {
            id: bodyComponent
            Item {
                id: one
                objectName: leaving ? "walletBodyLeaving" : "walletBody"
                property string label
                property bool leaving: false
                readonly property alias fadeIn: fadeInAnimation
                readonly property Item statusNote: tab.statusNote
                width: stage.width
                implicitHeight: tab.implicitHeight
                TabBody {
                    id: tab
                    width: parent.width
                    model: frame.model
                    label: one.leaving ? one.label : frame.model.bodyLabel
                }
                NumberAnimation {
                    id: fadeInAnimation
                    target: one
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 180
                }
                NumberAnimation {
                    running: one.leaving
                    target: one
                    property: "opacity"
                    to: 0
                    duration: 180
                    onFinished: one.destroy()
                }
            }
        }
    }

    WalletNote {
        id: statusNote
        objectName: "openStatus"
        // The pool tab shows the status in its own green note.
        visible: frame.model.status !== "" && frame.model.bodyLabel !== "PRIVATE"
        width: frame.width
        text: frame.model.status
        // A refusal in the warning colour, as everywhere in the wallet.
        color: frame.model.statusWarns ? OrvaneTheme.attention : OrvaneTheme.accent
        tinted: frame.model.statusWarns
    }
    Item { width: 1; height: 10 }
}
