#pragma once
// A name somebody else chose (a file's, a group's, a chat id a sender wrote, a listing's title) as
// the screens show it. Characters that show nothing can still change what the rest shows or hide
// what a name holds: a bidirectional control turns "invoice\u202Efdp.exe.txt" into what reads as
// "invoicetxt.exe.pdf", a zero-width space or joiner makes two names look alike that differ, and
// forty blanks or Hangul fillers push ".exe" out of sight behind "holiday-photos.jpg". Every such
// name on screen goes through this one step; what is stored stays as it came.

#include <QString>

namespace qm {

// Without the characters that show nothing: format characters (bidirectional controls and marks,
// zero-width spaces, the byte order mark, tags), variation selectors but after an emoji, every
// other default-ignorable code point (assigned or not), code points not assigned, line and
// paragraph separators and C1 controls. A joiner (U+200C,
// U+200D) stays only where it changes what is drawn: between two emoji, or between two letters of
// a script that joins (Arabic, the Indic scripts and their kin). Padding is folded: a run of
// blanks (any space, a C0 control such as a line break or a tab, the Hangul and Braille fillers)
// is one space, and none at either end, so that a name stays on its line and shows its end.
QString toonNaam(const QString &name);

// A file's name as shown, and as suggested for saving (ui chat/pictures.h, safeFileName):
// toonNaam, and the characters that look like a folder's separator ("∕", "／", "⁄", "＼" and
// their kind) as "_", so that no name reads as a path into a folder it is not in.
QString toonBestandsnaam(const QString &name);

// A longer text somebody else wrote to be shown in several lines (a listing's description): each
// line as toonNaam shows a name, its line breaks kept (at most one empty line in a row).
QString toonTekst(const QString &text);

} // namespace qm
