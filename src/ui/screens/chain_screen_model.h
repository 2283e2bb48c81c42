#pragma once
// The chain screen's state: which of the four chips is selected and the body under the chips.
// The body is rebuilt whenever the chain feed notifies; it carries the key
// "<chip>-<height>-<online>" (for example "2-1234-true"). A new key (another chip, a new block, the
// node lost or found again) asks the view to cross-fade to the new body; the same key updates the
// body in place.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

class ChainFeed;

class ChainScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The feed the screen shows. When none is given, the process-wide feed of `root`.
    Q_PROPERTY(QObject *feed READ feed WRITE setFeed NOTIFY feedChanged)
    // The root notifier (OrvaneProvider), whose service the process-wide feed is made with.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY feedChanged)
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(QStringList chips READ chips CONSTANT)
    Q_PROPERTY(QString key READ key NOTIFY bodyChanged)
    // {panel (the chip's index), key, view (the panel's view, see chain_panels.h)}.
    Q_PROPERTY(QVariantMap body READ body NOTIFY bodyChanged)

public:
    static constexpr int blockRows = 20;
    static constexpr int accountRows = 30;
    static constexpr int fadeMs = 220;

    explicit ChainScreenModel(QObject *parent = nullptr);
    ~ChainScreenModel() override;

    QObject *feed() const;
    void setFeed(QObject *feed);
    QObject *root() const { return _root; }
    void setRoot(QObject *root);

    int selected() const { return _selected; }
    QStringList chips() const;
    const QString &key() const { return _key; }
    const QVariantMap &body() const { return _body; }

    // Selects a chip (0 to 3; others are ignored) after a selection click. The chip already
    // selected changes nothing.
    Q_INVOKABLE void select(int index);

    // How many bodies so far came with a new key.
    int fades() const { return _fades; }

    // "<chip>-<height>-<online>".
    static QString bodyKey(int selected, qint64 height, bool online);

Q_SIGNALS:
    void feedChanged();
    void selectedChanged();
    // A new body; `fade` when its key differs from the last one's.
    void bodyChanged(bool fade);
    // The haptic seam: a selection click when a chip is tapped.
    void selectionClick();

private:
    void attach(ChainFeed *feed);
    void rebuild();

    QPointer<ChainFeed> _feed;
    QPointer<QObject> _root;
    QMetaObject::Connection _feedConnection;
    int _selected = 0;
    QString _key;
    QVariantMap _body;
    int _fades = 0;
};

} // namespace qm
