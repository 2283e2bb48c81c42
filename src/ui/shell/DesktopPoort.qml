import QtQuick
import QuenMark

// The desktop mode's home view: the wallet gate (centred, at most 460 px wide) inside the window
// bar while the wallet is locked, else the phone shell inside the window bar. (The desktop HUD
// shell for developers is not built; they get the framed phone shell too.)
Item {
    id: poort
    objectName: "desktopPoort"

    property QtObject root: OrvaneProvider
    // The chain feed for the shell; the process-wide one unless a test gives one.
    property QtObject feed: null
    readonly property alias model: poortModel

    DesktopPoortModel {
        id: poortModel
        root: poort.root
    }

    VensterRand {
        anchors.fill: parent

        Loader {
            anchors.fill: parent
            sourceComponent: poortModel.view === "gate" ? gatePage : shellPage
        }
    }

    Component {
        id: gatePage
        HudBackground {
            objectName: "desktopGatePage"
            Item {
                anchors.fill: parent
                ViewGuard {
                    objectName: "desktopGate"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, 460)
                    height: parent.height
                    sourceComponent: Component { Gate { root: poort.root } }
                }
            }
        }
    }

    Component {
        id: shellPage
        Shell {
            root: poort.root
            feed: poort.feed
        }
    }
}
