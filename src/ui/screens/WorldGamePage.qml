import QtQuick
import QtQuick.Controls
import QuenMark

// The game screen as the world page's full page, on the shell's page stack. A file of its own,
// which the world page pushes by its address when the page first opens: WORLD loads neither the
// game screen nor Qt Quick Controls (its dialogs, the stack's attached signal) until then.
SpelKaart {
    id: page
    objectName: "worldGameScreen"

    property WorldScreenModel world: null
    // The page has left the stack.
    signal removed()

    stad: world ? world.spelStad : ""
    tab: world ? world.spelTab : ""
    volScherm: true
    onTerug: Pages.pop(page)
    StackView.onRemoved: page.removed()
}
