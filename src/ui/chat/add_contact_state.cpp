/*
 * Flips the form's halves and copies the id; setting the half already shown emits nothing, while
 * each copy emits changed.
 */
#include "add_contact_state.h"

#include "chat_panel_state.h"

namespace qm {

void AddContactState::setShowMine(bool mine)
{
    if (mine == _showMine)
        return;
    _showMine = mine;
    emit changed();
}

void AddContactState::copyMyId(const QString &longId)
{
    ChatPanelState::_copy(longId);
    _note = QStringLiteral("your id is on the clipboard");
    emit changed();
}

} // namespace qm
