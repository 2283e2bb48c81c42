#pragma once
// Texts in test failures as text, not as a list of UTF-16 code units.

#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
