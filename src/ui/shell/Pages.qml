pragma Singleton
import QtQuick

// The one stack of full pages over the phone shell (PageStack, inside the window bar): a screen
// opens a page over the whole app with push() and closes it with pop(). A page hears that it left
// through the attached StackView.onRemoved. The shell's stack is built when the first page opens
// (PageStackHost), so this file imports no Qt Quick Controls: every file of the module loads it.
// Without a page stack (a scene without the shell) nothing opens.
QtObject {
    // Set by the PageStack that is shown.
    property Item stack: null
    // Set by the PageStackHost that builds the stack when the first page opens.
    property Loader host: null
    readonly property int depth: stack ? stack.depth : 0

    // Pushes a page (a Component or a file's URL) with its initial properties; the page's item,
    // or null when there is no page stack.
    function push(page, properties) {
        if (!stack && host)
            host.active = true
        if (!stack)
            return null
        return stack.push(page, properties || {})
    }

    // Takes `page` and every page above it off the stack; a page that is not on it changes nothing.
    function pop(page) {
        if (!stack || !page)
            return
        let index = -1
        for (let i = 0; i < stack.depth; ++i) {
            if (stack.get(i) === page) {
                index = i
                break
            }
        }
        if (index < 0)
            return
        if (index === 0)
            stack.clear()
        else
            stack.pop(stack.get(index - 1))
    }
}
