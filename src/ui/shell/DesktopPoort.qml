import QtQuick
import QuenMark

// The desktop mode's home view: the wallet gate (centred, at most 460 px wide) inside the window
// bar while the wallet is locked or the gate holds (a new phrase waits to be written down, a restore
// is being finished); for a developer the desktop HUD shell, which draws its own window buttons; for
// everybody else the phone shell inside the window bar.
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
                    sourceComponent: Component {
                        Gate {
                            root: poort.root
                            onHoldsGateChanged: poortModel.gateHeld = holdsGate
                            onRestored: (text) => poortModel.walletNotice = text
                        }
                    }
                }
            }
        }
    }

    Component {
        id: shellPage
        Item {
            Shell {
                id: framed
                anchors.fill: parent
                root: poort.root
                feed: poort.feed
                // A wallet restored at the gate: the shell opens on WALLET, which says so.
                Component.onCompleted: {
                    const notice = poortModel.takeWalletNotice()
                    if (notice !== "")
                        framed.model.toonWallet(notice)
                }
            }
            // The framed shell behaves as in the phone mode: its full pages open over it.
            PageStack {
                anchors.fill: parent
            }
        }
    }
}
