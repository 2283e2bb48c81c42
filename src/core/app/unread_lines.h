#pragma once
// What of the settings file did not read, named on the screen until the user dismisses it. A line
// of a damaged file is never written back: the store keeps it only in the copy of the file made
// beside it, whose path it names only until the file is next written whole. So the first write
// over such a file keeps a note of every line that did not read (its number, the copy, the kinds
// of keys or funds it held: an older private key, the private pool's notes, stealth payments
// found, the chat's keys and messages, a wallet) and carries the line in the note as it stood,
// as a wallet's line is carried among the earlier wallets: reachable from the screen, never only
// in a copy that nothing names. (Every line is carried: a lost line break can leave a key on one
// line and its value on the next.) Besides them, an entry of such a kind that is there but does
// not read (a damaged tag or value), and one under a damaged name (a changed byte in a key reads
// whole, as another key), are named too.
//
// A note dismissed stays in the settings, marked so: what it carried is never dropped, and a
// damaged entry that is still there is not named again.
//
// Preference (a list of kept lists, platform/kept_lists.h):
//   "quenmark_settings_unread"  JSON objects {"id", "number", "copy", "key", "keep", "held",
//                               "line", "dismissed"}: "keep" says where the line is kept
//                               ("wallets": among the earlier wallets; "here": in "line"), "held"
//                               the keys of the kinds it held; a dismissed damaged entry is
//                               {"id", "dismissed"}.

#include "platform/preferences.h"

#include <QFuture>
#include <QString>

#include <vector>

namespace qm {

class UnreadLines {
public:
    static inline const QString kKey = QStringLiteral("quenmark_settings_unread");

    struct Note {
        // What the screen says.
        QString text;
        // What dismiss() is given.
        QString id;
    };

    // The notes of `prefs`, those kept first (oldest first), then the lines of the file as it read
    // that are not kept yet, then damaged entries; none dismissed.
    static std::vector<Note> of(const Preferences &prefs);
    // The note `id` shows no more. It stays kept, marked as dismissed, with what it carried.
    static QFuture<void> dismiss(Preferences &prefs, const QString &id);
    // What the first write over a file that did not read whole keeps: a note of each line that did
    // not read (Preferences::keepUnreadWith; the process's keeper from its start).
    static Preferences::Changes keptOf(const Preferences &held);
};

} // namespace qm
