/*
 * Builds a QML view from a component or a URL inside this item, and puts an error view in its
 * place when the creation fails or throws. A new source, or the end of the guard's own creation,
 * leads to rebuild(), which clears the old view, picks the component, waits if it is still loading
 * and then calls build(). build() creates the view in two steps and ends with either the view or
 * showError(). A component that threw goes through retire() and is not used again.
 */
#include "view_guard.h"

#include "base/error.h"
#include "base/kept_for_good.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <exception>

namespace qm {

namespace {

QString errorsText(const QList<QQmlError> &errors)
{
    QStringList lines;
    // An empty list still gives a sentence, so the error text is not blank.
    for (const QQmlError &error : errors)
        lines.append(error.toString());
    return lines.isEmpty() ? QStringLiteral("The view could not be created.") : lines.join(u'\n');
}

} // namespace

ViewGuard::ViewGuard(QQuickItem *parent) : QQuickItem(parent) {}

ViewGuard::~ViewGuard() = default;

QUrl ViewGuard::errorViewUrl()
{
    return QUrl(QStringLiteral("qrc:/QuenMark/shell/ErrorView.qml"));
}

void ViewGuard::setSource(const QUrl &source)
{
    if (_source == source)
        return;
    _source = source;
    emit sourceChanged();
    rebuild();
}

void ViewGuard::setSourceComponent(QQmlComponent *component)
{
    if (_sourceComponent == component)
        return;
    _sourceComponent = component;
    emit sourceChanged();
    rebuild();
}

void ViewGuard::setProperties(const QVariantMap &properties)
{
    // Read when the view is built; a new value alone builds nothing anew.
    if (_properties == properties)
        return;
    _properties = properties;
    emit sourceChanged();
}

// The first build happens here: rebuild() returns early until the item is complete, so the source
// and the properties set in QML are all in place, whatever their order.
void ViewGuard::componentComplete()
{
    QQuickItem::componentComplete();
    rebuild();
}

void ViewGuard::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    fit(_item);
    fit(_errorView);
}

void ViewGuard::fit(QQuickItem *child)
{
    if (child) {
        child->setPosition(QPointF(0, 0));
        child->setSize(size());
    }
}

void ViewGuard::clear()
{
    // Noted before the deletes, so that clearing an empty guard emits nothing.
    const bool had = _item || _errorView || !_errorText.isEmpty();
    delete _item;
    delete _errorView;
    _errorText.clear();
    // Not deleted on the spot, because the component may still be at work further up the call
    // stack.
    if (_ownComponent)
        _ownComponent->deleteLater();
    if (had)
        emit itemChanged();
}

void ViewGuard::rebuild()
{
    if (!isComponentComplete())
        return;
    clear();
    QQmlEngine *engine = qmlEngine(this);
    if (!engine)
        return;

    // A given component wins over the URL, which is loaded only without one.
    QQmlComponent *component = _sourceComponent;
    if (!component && !_source.isEmpty()) {
        _ownComponent = new QQmlComponent(engine, _source, QQmlComponent::PreferSynchronous, this);
        component = _ownComponent;
    }
    if (!component)
        return;
    // PreferSynchronous is only a preference: a URL from the network still loads in the
    // background.
    if (component->isLoading()) {
        QPointer<QQmlComponent> waiting = component;
        connect(component, &QQmlComponent::statusChanged, this, [this, waiting](QQmlComponent::Status status) {
            // A component that was replaced while it loaded is ignored. The disconnect below keeps
            // later status changes from building the view again.
            if (waiting && status != QQmlComponent::Loading && waiting == (_sourceComponent ? _sourceComponent : _ownComponent)) {
                disconnect(waiting, &QQmlComponent::statusChanged, this, nullptr);
                build(waiting);
            }
        });
        return;
    }
    build(component);
}

void ViewGuard::build(QQmlComponent *component)
{
    if (component->isError()) {
        showError(errorsText(component->errors()));
        return;
    }
    // A component declared inside a QML file needs the context it was declared in to resolve the
    // ids around it; one loaded from a URL has none and gets the guard's context.
    QQmlContext *context = component->creationContext() ? component->creationContext() : qmlContext(this);

    QObject *object = nullptr;
    try {
        object = component->beginCreate(context);
        if (object) {
            // Parent, size and initial properties are set between beginCreate() and
            // completeCreate(), so that the bindings and Component.onCompleted already see them.
            object->setParent(this);
            if (auto *view = qobject_cast<QQuickItem *>(object)) {
                view->setParentItem(this);
                fit(view);
            }
            if (!_properties.isEmpty())
                component->setInitialProperties(object, _properties);
            component->completeCreate();
        }
    } catch (const std::exception &error) {
        // Retired first, which also drops the guard's pointers to the component. The object is
        // null if beginCreate() itself threw, and deleting null does nothing.
        retire(component);
        delete object;
        showError(displayText(error));
        return;
    } catch (...) {
        retire(component);
        delete object;
        showError(QStringLiteral("Unknown error"));
        return;
    }

    auto *view = qobject_cast<QQuickItem *>(object);
    if (!view || component->isError()) {
        // Three cases: the component's own errors, such as a required property left unset; an
        // object that is no QQuickItem; and no object without any error, which gives the fixed
        // sentence of errorsText().
        const QString text = component->isError()
            ? errorsText(component->errors())
            : object ? QStringLiteral("The view is not a visual item.") : errorsText({});
        delete object;
        showError(text);
        return;
    }
    // Keeps the JavaScript garbage collector away from the view; clear() deletes it.
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    _item = view;
    emit itemChanged();
}

void ViewGuard::retire(QQmlComponent *component)
{
    // The exception left the component half way through a creation, with Qt's bookkeeping
    // pointing into stack frames that no longer exist. Destroying the component (or letting the
    // engine tear down its creation state) would write through those pointers, so it is detached
    // from everything, the engine included, and never touched again.
    keptForGood(component);
    QQmlEngine::setObjectOwnership(component, QQmlEngine::CppOwnership);
    component->setParent(nullptr);
    disconnect(component, nullptr, this, nullptr);
    if (QQmlEngine *engine = qmlEngine(this))
        QObject::disconnect(engine, nullptr, component, nullptr);
    // Forgotten here, so that clear() does not delete it later and rebuild() does not take it up
    // again. With the source component gone, a later rebuild() falls back to the URL, if one is
    // set.
    if (component == _ownComponent)
        _ownComponent = nullptr;
    if (component == _sourceComponent)
        _sourceComponent = nullptr;
}

void ViewGuard::showError(const QString &text)
{
    // Stored first, so that the text is there even if the error view cannot be made.
    _errorText = text;
    if (QQmlEngine *engine = qmlEngine(this)) {
        // May live on the stack: the created object does not need its component once
        // completeCreate() is done.
        QQmlComponent errorView(engine, errorViewUrl(), QQmlComponent::PreferSynchronous);
        // Begun and completed by hand: Qt's createWithInitialProperties reads through a null
        // pointer when Qt refuses the creation (see the header).
        QObject *object = errorView.beginCreate(qmlContext(this));
        if (object) {
            errorView.setInitialProperties(object, {{QStringLiteral("errorText"), text}});
            errorView.completeCreate();
        } else {
            qWarning("ViewGuard: the error view could not be created: %s", qUtf8Printable(text));
        }
        if (auto *view = qobject_cast<QQuickItem *>(object)) {
            view->setParent(this);
            view->setParentItem(this);
            QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
            fit(view);
            _errorView = view;
        } else {
            // Reached with null or with an object that is no visual item; either way no error view
            // is kept.
            delete object;
        }
    }
    // Sent with or without an error view, since the error text has changed in both cases.
    emit itemChanged();
}

} // namespace qm
