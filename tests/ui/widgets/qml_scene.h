#pragma once
// A window around a few QML items, for the tests of the view pieces: load, find by objectName,
// read texts, save a screenshot. Screenshots made under another platform than offscreen (Xvfb)
// get the platform's name in their file name, so both kinds sit side by side.

#include "shell/app_window.h"
#include "widgets/fonts.h"

#include "foreign_items.h"
#include "qstring_print.h"
#include "wait.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>


namespace qm::test {

class QmlScene {
public:
    QmlScene()
    {
        qm::registerFonts();
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QDir().mkpath(QStringLiteral(QM_SCREENSHOT_DIR));
        qm::prepareQmlEngine(_engine);
    }

    ~QmlScene()
    {
        _window.reset();
    }

    // `items` is QML placed inside a page-coloured window of the given size.
    bool load(const QByteArray &items, QSize size = {480, 920}, const QByteArray &imports = {})
    {
        const QByteArray text = "import QtQuick\nimport QtQuick.Window\nimport QuenMark\n" + imports
            + "\nWindow {\n  width: " + QByteArray::number(size.width()) + "\n  height: "
            + QByteArray::number(size.height()) + "\n  color: OrvaneTheme.pageBackground\n  visible: true\n"
            + items + "\n}\n";
        QQmlComponent component(&_engine);
        component.setData(text, QUrl(QStringLiteral("qrc:/test/Scene.qml")));
        QObject *object = component.create();
        if (!object) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        _window.reset(qobject_cast<QQuickWindow *>(object));
        if (!_window) {
            ADD_FAILURE() << "the scene is not a window";
            delete object;
            return false;
        }
        return qm::test::windowShown(_window.get());
    }

    QQuickWindow *window() const { return _window.get(); }
    // For context properties that hand C++ objects to the scene before it is loaded.
    QQmlEngine &engine() { return _engine; }

    // By objectName, through the object tree and the visual tree (a Repeater's items have no
    // object parent, only a parent item).
    template <class T = QQuickItem>
    T *find(const QString &name) const
    {
        if (!_window)
            return nullptr;
        if (T *found = _window->findChild<T *>(name))
            return found;
        return findVisual<T>(_window->contentItem(), name);
    }

    // By objectName under `item` (null: none), through the object tree and the visual tree.
    template <class T = QQuickItem>
    static T *within(QQuickItem *item, const QString &name)
    {
        if (!item)
            return nullptr;
        if (T *found = item->findChild<T *>(name))
            return found;
        return findVisual<T>(item, name);
    }

    // The text of a visible item, or a marker that says why there is none.
    QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        if (!item)
            return QStringLiteral("<no item %1>").arg(name);
        if (!item->isVisible())
            return QStringLiteral("<hidden %1>").arg(name);
        return item->property("text").toString();
    }

    bool shows(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible() && item->width() > 0 && item->height() > 0;
    }

    QImage grab() const { return _window->grabWindow(); }

    // Lets positioners and layouts catch up with property changes (they lay out when the window
    // polishes its items, which a render does).
    void settle() const
    {
        QCoreApplication::processEvents();
        _window->grabWindow();
    }

    void screenshot(const QString &name) const
    {
        QString file = name;
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen"))
            file += QLatin1Char('_') + platform;
        const QString path = QStringLiteral(QM_SCREENSHOT_DIR "/") + file + QStringLiteral(".png");
        EXPECT_TRUE(grab().save(path)) << path.toStdString();
    }

    // The colour at an item's point, in window pixels.
    QColor pixel(QQuickItem *item, QPointF at) const
    {
        const QImage image = grab();
        const qreal ratio = image.devicePixelRatio();
        const QPointF scene = item->mapToScene(at) * ratio;
        return image.pixelColor(scene.toPoint());
    }

private:
    template <class T>
    static T *findVisual(QQuickItem *item, const QString &name)
    {
        for (QQuickItem *child : item->childItems()) {
            if (isForeignItem(child))
                continue;
            if (child->objectName() == name) {
                if (T *found = qobject_cast<T *>(child))
                    return found;
            }
            if (T *found = child->findChild<T *>(name))
                return found;
            if (T *found = findVisual<T>(child, name))
                return found;
        }
        return nullptr;
    }

    QQmlEngine _engine;
    std::unique_ptr<QQuickWindow> _window;
};

} // namespace qm::test
