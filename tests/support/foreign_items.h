#pragma once
// Qt WebEngine puts an item of Chromium's own into every web view's item
// (QtWebEngineCore::RenderWidgetHostViewQtDelegateItem), built with Chromium's code and so without
// RTTI. UndefinedBehaviorSanitizer's vptr check takes any call on it from our code for a call on a
// broken object. A walk over all the items of a window asks here, before it calls anything else
// on an item, whether it is such an item, and leaves it and what lies under it alone: no item of
// ours lives there. Only this one question is asked without the check.

#include <QMetaObject>
#include <QQuickItem>

#include <cstring>

namespace qm::test {

#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
inline bool isForeignItem(const QQuickItem *item)
{
    // The meta-object is the item's own (the class declares Q_OBJECT), RTTI or not.
    return std::strcmp(item->metaObject()->className(), "QtWebEngineCore::RenderWidgetHostViewQtDelegateItem") == 0;
}

} // namespace qm::test
