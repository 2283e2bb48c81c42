#pragma once
// The application's fonts ship as resources (":/QuenMark/fonts/*.ttf") and are registered once at
// start-up, before the first view is built, so that views can name the families.

#include <QStringList>

namespace qm {

// Registers every bundled font file with the application's font database; safe to call again.
// Returns the family names that are available afterwards from the bundled files.
QStringList registerFonts();

} // namespace qm
