/*
 * Strips one leading prefix from error texts; exceptions end up in the QString overload.
 */
#include "base/error.h"

namespace qm {

QString displayText(const QString &text)
{
    static const QString prefix = QStringLiteral("Exception: ");
    // Cuts once: "Exception: Exception: x" becomes "Exception: x".
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

QString displayText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return displayText(own->text());
    return displayText(QString::fromUtf8(error.what()));
}

} // namespace qm
