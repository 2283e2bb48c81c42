#pragma once
// A view that builds another view and, when that build fails, shows the error view in its place:
// only the failed view is replaced, the rest of the window goes on working.
//
// Failures caught: the component does not load or compile, creating it fails (QQmlComponent
// errors), and a C++ exception thrown while the view is created (a constructor or a
// componentComplete of a type inside it). Qt's QML library is built without exception support,
// so an exception that passes through it skips Qt's own clean-up: the component it came from is
// retired (never used or destroyed again) and a little memory is lost. Qt 6.4 also never lowers
// its per-thread count of nested creations again after an exception out of a componentComplete:
// after a handful of those it refuses every further creation, the error view's included, and the
// guard then keeps the error's text without a view. An exception must not be
// thrown out of a function that JavaScript calls (a Q_INVOKABLE, a property read by a binding):
// that leaves the JavaScript engine itself broken and no guard can help.

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

class ViewGuard : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The view to build, as a QML file or as a component; a component wins when both are set.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QQmlComponent *sourceComponent READ sourceComponent WRITE setSourceComponent NOTIFY sourceChanged)
    // Values the view's properties start with, set before it completes, so a view built from a
    // file gets what a component written in place would give it. Read when the view is built.
    Q_PROPERTY(QVariantMap properties READ properties WRITE setProperties NOTIFY sourceChanged)
    // The built view, or null while the error view stands in its place.
    Q_PROPERTY(QQuickItem *item READ item NOTIFY itemChanged)
    // The error's own text, empty while the view is built.
    Q_PROPERTY(QString errorText READ errorText NOTIFY itemChanged)

public:
    explicit ViewGuard(QQuickItem *parent = nullptr);
    ~ViewGuard() override;

    QUrl source() const { return _source; }
    void setSource(const QUrl &source);
    QQmlComponent *sourceComponent() const { return _sourceComponent; }
    void setSourceComponent(QQmlComponent *component);
    QVariantMap properties() const { return _properties; }
    void setProperties(const QVariantMap &properties);

    QQuickItem *item() const { return _item; }
    QString errorText() const { return _errorText; }

    // "qrc:/QuenMark/shell/ErrorView.qml"
    static QUrl errorViewUrl();

signals:
    void sourceChanged();
    void itemChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void rebuild();
    void build(QQmlComponent *component);
    void showError(const QString &text);
    void clear();
    void retire(QQmlComponent *component);
    void fit(QQuickItem *child);

    QUrl _source;
    QPointer<QQmlComponent> _sourceComponent;
    QVariantMap _properties;
    QPointer<QQmlComponent> _ownComponent;
    QPointer<QQuickItem> _item;
    QPointer<QQuickItem> _errorView;
    QString _errorText;
};

} // namespace qm
