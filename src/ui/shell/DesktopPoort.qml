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
    // The gate's last word ("wallet restored") once the framed shell has said it while the server
    // had not yet said whether this wallet is a developer's: the HUD shell that then takes the
    // framed shell's place says it again. Gone with the next gate.
    property string carriedNotice: ""

    DesktopPoortModel {
        id: poortModel
        root: poort.root
        onViewChanged: if (view === "gate") poort.carriedNotice = ""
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
            id: hud
            root: poort.root
            feed: poort.feed
            // A wallet restored at the gate: the wallet's window opens and says so.
            Component.onCompleted: {
                const notice = poortModel.takeWalletNotice() || poort.carriedNotice
                poort.carriedNotice = ""
                if (notice !== "")
                    hud.showWalletNotice(notice)
            }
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
                    if (notice === "")
                        return
                    framed.model.toonWallet(notice)
                    if (DevStatus.stand === "DevStand.onbekend")
                        poort.carriedNotice = notice
                }
            }
            // The framed shell behaves as in the phone mode: its full pages open over it.
            PageStackHost {
                anchors.fill: parent
            }
        }
    }
}
