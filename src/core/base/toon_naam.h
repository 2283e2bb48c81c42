#pragma once
// A name somebody else chose (a file's, a group's, a chat id a sender wrote, a listing's title) as
// the screens show it. Characters that show nothing can still change what the rest shows or hide
// what a name holds: a bidirectional control turns "invoice\u202Efdp.exe.txt" into what reads as
// "invoicetxt.exe.pdf", and a zero-width space makes two names look alike that differ. Every such
// name on screen goes through this one step; what is stored stays as it came.

#include <QString>

namespace qm {

// Without the format characters that show nothing (bidirectional controls and marks, zero-width
// spaces, the byte order mark, tags; the two joiners stay, as emoji and some scripts need them),
// without line and paragraph separators and C1 controls, and with C0 controls (a line break, a
// tab) as blanks, so that a name stays on its line.
QString toonNaam(const QString &name);

// A file's name as shown and as suggested for saving: toonNaam, and the characters that look like
// a folder's separator ("∕", "／", "⁄", "＼" and their kind) as "_", so that no name reads as a
// path into a folder it is not in.
QString toonBestandsnaam(const QString &name);

} // namespace qm
