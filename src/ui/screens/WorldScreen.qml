import QtQuick
import QuenMark

// The world page host: the embedded world web page, the loading bar along its top edge, the
// error panel and the pass door that cover it, the messages at the bottom, the sign-in dialog and
// the game screen over the whole window. Every decision is WorldScreenModel's; this view and its
// web view (WorldWebView.qml) report their events to it and bind. What is built from Qt Quick
// Controls (the pass field, the sign-in dialog, the game's dialogs and page) sits in files of its
// own, made when first needed: WORLD at rest loads no Qt Quick Controls.
Item {
    id: screen
    objectName: "worldScreen"

    // The root notifier, whose service the game runner and the game screen get.
    property QtObject root: null
    readonly property alias model: world
    readonly property Item webView: webLoader.item

    WorldScreenModel {
        id: world
        root: screen.root
    }

    // The web view, compiled and made only here, by its file's address (WorldWebView.qml says why).
    Loader {
        id: webLoader
        anchors.fill: parent
        // The world profile when its library loaded; without it the page shows in the view's own
        // profile, as the model's warning says (a view given a null profile crashes).
        Component.onCompleted: {
            const properties = { world: world }
            if (world.profiel)
                properties.profile = world.profiel
            setSource(Qt.resolvedUrl("WorldWebView.qml"), properties)
        }
    }

    Rectangle {
        id: loadingBar
        objectName: "worldLoadingBar"
        visible: world.laadbalk
        x: 0
        y: 0
        height: 2
        width: screen.width * world.voortgang / 100
        color: OrvaneTheme.accent
    }

    // The door: the world server closed the page with HTTP 403.
    Rectangle {
        id: doorPanel
        objectName: "worldDoor"
        anchors.fill: parent
        visible: world.deurOpen
        color: OrvaneTheme.pageBackground
        onVisibleChanged: if (visible) passField.source = Qt.resolvedUrl("WorldPassField.qml")
        Component.onCompleted: if (visible) passField.source = Qt.resolvedUrl("WorldPassField.qml")

        // Taps on the panel never reach the page under it.
        MouseArea { anchors.fill: parent }

        Column {
            id: doorColumn
            anchors.centerIn: parent
            width: Math.min(360, screen.width - 56)
            spacing: 0

            HudIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 34
                height: 34
                name: "globe"
                color: Qt.rgba(OrvaneTheme.accent.r, OrvaneTheme.accent.g, OrvaneTheme.accent.b, 0.55)
            }
            Item { width: 1; height: 14 }
            Text {
                objectName: "worldDoorTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "DE DEUR STAAT DICHT"
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 11
                font.weight: Font.Bold
                font.letterSpacing: 1.6
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            Item { width: 1; height: 10 }
            Text {
                objectName: "worldDoorText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                lineHeight: 1.5
                text: "De wereld staat achter een pas. Tik hem hier één keer in; daarna onthoudt de server dit toestel een jaar."
                font.family: OrvaneTheme.fontBody
                font.pixelSize: 12
                color: Qt.rgba(1, 1, 1, 0.38)
            }
            Item { width: 1; height: 18 }
            // Made when the door first shows; kept, with what was typed, while the screen lives.
            Loader {
                id: passField
                width: parent.width
            }
            Connections {
                target: passField.item
                function onAccepted() { world.enterDeur(passField.item.text) }
            }
            Item { width: 1; height: 12 }
            WorldTextButton {
                objectName: "worldOpen"
                anchors.horizontalCenter: parent.horizontalCenter
                caption: "OPEN"
                size: 9
                spacing: 1.4
                tint: OrvaneTheme.accent
                onTapped: if (world.openDeur(passField.item.text)) passField.item.text = ""
            }
            Item { width: 1; height: 8 }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Hij wordt niet in deze app bewaard."
                font.family: OrvaneTheme.fontBody
                font.pixelSize: 10
                color: Qt.rgba(1, 1, 1, 0.22)
            }
            Item { width: 1; height: 14 }
            WorldTextButton {
                objectName: "worldBack"
                anchors.horizontalCenter: parent.horizontalCenter
                caption: "TERUG NAAR DE WERELD"
                size: 8
                spacing: 1.2
                tint: Qt.rgba(1, 1, 1, 0.3)
                onTapped: {
                    passField.item.text = ""
                    world.terugNaarDeWereld()
                }
            }
        }
    }

    // No connection: any other HTTP error or load error of the page itself.
    Rectangle {
        id: errorPanel
        objectName: "worldError"
        anchors.fill: parent
        visible: world.fout !== ""
        color: OrvaneTheme.pageBackground

        MouseArea { anchors.fill: parent }

        Column {
            anchors.centerIn: parent
            width: screen.width - 56
            spacing: 0

            HudIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 34
                height: 34
                name: "globeOff"
                color: Qt.rgba(1, 1, 1, 0.22)
            }
            Item { width: 1; height: 14 }
            Text {
                objectName: "worldErrorTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "GEEN VERBINDING MET DE WERELD"
                font.family: OrvaneTheme.fontTitle
                font.pixelSize: 11
                font.weight: Font.Bold
                font.letterSpacing: 1.6
                color: Qt.rgba(1, 1, 1, 0.55)
            }
            Item { width: 1; height: 8 }
            Text {
                objectName: "worldErrorText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
                textFormat: Text.PlainText
                text: world.fout
                font.family: OrvaneTheme.fontBody
                font.pixelSize: 12
                color: Qt.rgba(1, 1, 1, 0.35)
            }
            Item { width: 1; height: 18 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 18
                WorldTextButton {
                    objectName: "worldRetry"
                    caption: "OPNIEUW"
                    size: 9
                    spacing: 1.2
                    tint: OrvaneTheme.accent
                    onTapped: world.opnieuw()
                }
                WorldTextButton {
                    objectName: "worldHavePass"
                    caption: "IK HEB EEN PAS"
                    size: 9
                    spacing: 1.2
                    tint: OrvaneTheme.lavender
                    onTapped: world.ikHebEenPas()
                }
            }
        }
    }

    // The message line at the bottom (6 s).
    Rectangle {
        id: message
        objectName: "worldMessage"
        visible: world.meldingZichtbaar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        height: messageText.implicitHeight + 28
        radius: 6
        color: "#ff101a30"

        Text {
            id: messageText
            objectName: "worldMessageText"
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: world.melding
            font.family: OrvaneTheme.fontBody
            font.pixelSize: 12
            color: "white"
        }
    }

    // The sign-in dialog, made when the page first asks for it.
    readonly property bool asksSignIn: world.vraagAanmelden
    property QtObject signInDialog: null
    onAsksSignInChanged: {
        if (asksSignIn && !signInDialog)
            signInDialog = Qt.createComponent("WorldSignInDialog.qml").createObject(screen, { world: world })
        if (signInDialog)
            asksSignIn ? signInDialog.open() : signInDialog.close()
    }

    // The game runner's dialogs, over this screen, made when the first one opens.
    property QtObject gameDialogs: null
    Connections {
        target: world.dialogen
        enabled: !screen.gameDialogs
        function onChanged() {
            if (world.dialogen.open)
                screen.gameDialogs = Qt.createComponent("../spel/SpelDialoog.qml").createObject(screen, { host: world.dialogen })
        }
    }

    // The game screen, as a full page over the whole app (the phone shell's page stack); the
    // link's flag clears when the page has gone.
    property Item gamePage: null
    readonly property bool showsGame: world.spelKaartOpen
    onShowsGameChanged: {
        if (showsGame && !gamePage) {
            gamePage = Pages.push(Qt.resolvedUrl("WorldGamePage.qml"), { root: screen.root, world: world })
            if (!gamePage)
                world.spelKaartGesloten()
        } else if (!showsGame && gamePage) {
            Pages.pop(gamePage)
        }
    }
    Connections {
        target: screen.gamePage
        function onRemoved() {
            screen.gamePage = null
            world.spelKaartGesloten()
        }
    }
    Component.onDestruction: if (gamePage) Pages.pop(gamePage)
}
