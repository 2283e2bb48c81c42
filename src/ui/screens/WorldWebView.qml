import QtQuick
import QtWebEngine
import QuenMark

// The world page's web view. It sits in a file of its own that WorldScreen loads by its address
// when the page is shown: a QML file's imports load when a document that names its type is
// compiled, and `import QtWebEngine` loads Qt WebEngine's libraries (about 20 MB and a third of the
// start's linking), which the locked gate must not pay for. It reports its events to the model.
WebEngineView {
    id: web
    objectName: "worldWebView"

    required property WorldScreenModel world

    // `profile` comes with `world` from WorldScreen, which gives it only when there is one.
    url: world.startUrl
    backgroundColor: "transparent"
    settings.javascriptEnabled: true
    settings.focusOnNavigationEnabled: false

    Connections {
        target: web.world
        function onLaad(address) { web.url = address }
        function onPaginaScript(script) { web.runJavaScript(script) }
    }

    Component.onCompleted: world.webViewKlaar()
    // Once its QML context has gone (a loader that swaps the screen away drops the context at
    // once and deletes the view on a later turn), the view must start nothing more: Qt WebEngine
    // asks the view's QML engine, which is gone then, for every navigation it starts.
    Component.onDestruction: web.stop()
    onLoadProgressChanged: world.voortgangGemeld(loadProgress)
    onLoadingChanged: (info) => world.ladenGemeld(info.status, info.errorDomain, info.errorCode, info.errorString)
    onNavigationRequested: (request) => world.navigatie(request.url, request.isMainFrame) ? request.accept() : request.reject()
    onFeaturePermissionRequested: (origin, feature) => web.grantFeaturePermission(origin, feature, false)
    onRegisterProtocolHandlerRequested: (request) => request.reject()
    onFileSystemAccessRequested: (request) => request.reject()
    onContextMenuRequested: (request) => { request.accepted = true }
    onZoomFactorChanged: if (zoomFactor !== 1.0) zoomFactor = 1.0
}
