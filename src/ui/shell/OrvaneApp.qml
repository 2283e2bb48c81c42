import QtQuick
import QuenMark

// The root view. Start-up loads it hidden, applies the window options of the start-up mode and
// then shows it. In phone mode the home view sits inside the window bar; in desktop mode the
// desktop gateway brings its own bar, so the root adds none.
Window {
    id: app
    objectName: "orvaneApp"
    title: "Quen Mark"
    color: OrvaneTheme.windowBackground
    visible: false
    width: 480
    height: 920

    // The home view: the phone shell inside the frame in phone mode, the desktop gateway (which
    // brings its own frame) in desktop mode. Tests put a failing view here.
    property url homeSource: StartMode.telefoonModus
        ? "qrc:/QuenMark/shell/Shell.qml"
        : "qrc:/QuenMark/shell/DesktopPoort.qml"

    // The root notifier sits above the home view as the singleton `OrvaneProvider`
    // (shell/orvane_provider_qml.h): the engine creates it on its first read (the first build of
    // the phone shell or the desktop gateway), so nothing connects before a view asks for it.

    // Full pages (the game screen from the world page, the apps' pages) open over the phone shell,
    // inside the window bar, on the one page stack (Pages).
    Component {
        id: phoneHome
        VensterRand {
            ViewGuard {
                objectName: "homeGuard"
                anchors.fill: parent
                source: app.homeSource
            }
            PageStackHost {
                anchors.fill: parent
            }
        }
    }

    Component {
        id: desktopHome
        ViewGuard {
            objectName: "homeGuard"
            source: app.homeSource
        }
    }

    ViewGuard {
        objectName: "rootGuard"
        anchors.fill: parent
        sourceComponent: StartMode.telefoonModus ? phoneHome : desktopHome
    }
}
