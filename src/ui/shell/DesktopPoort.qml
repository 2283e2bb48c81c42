import QtQuick
import QuenMark

// The desktop mode's home view: the wallet gate (centred, at most 460 px wide) inside the window
// bar while the wallet is locked; for a developer the desktop HUD shell, which draws its own window
// buttons; for everybody else the phone shell inside the window bar.
Item {
    id: poort
    objectName: "desktopPoort"

    property QtObject root: OrvaneProvider
    // The chain feed for the shells; the process-wide one unless a test gives one.
    property QtObject feed: null
    readonly property alias model: poortModel

    DesktopPoortModel {
        id: poortModel
        root: poort.root
    }

    Loader {
        anchors.fill: parent
        sourceComponent: poortModel.view === "desktop" ? desktopPage : framedPage
    }

    Component {
        id: framedPage
        VensterRand {
            Loader {
                anchors.fill: parent
                sourceComponent: poortModel.view === "gate" ? gatePage : shellPage
            }
        }
    }

    Component {
        id: desktopPage
        DesktopShell {
            root: poort.root
            feed: poort.feed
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
