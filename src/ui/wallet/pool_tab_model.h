#pragma once
// The POOL tab's state (captioned PRIVATE): how the account's coin is split between the open
// balance and the private pool, the user's notes, and which of the five pool actions are offered
// and enabled. The actions themselves are the panel's: the model reports them.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class PoolBook;

class PoolTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // ---- inputs ----
    // The own-chain balance as read, in QUEN; "" while it is not known (not read yet, or the read
    // failed): IN THE OPEN then says it does not know rather than 0.
    Q_PROPERTY(QString openBalance READ openBalance WRITE setOpenBalance NOTIFY changed)
    Q_PROPERTY(QObject *poolBook READ poolBook WRITE setPoolBook NOTIFY changed)
    // Whether the pool counter runs, and the block it runs from (-1: the node does not say).
    Q_PROPERTY(bool counterRuns READ counterRuns WRITE setCounterRuns NOTIFY changed)
    Q_PROPERTY(qint64 counterFrom READ counterFrom WRITE setCounterFrom NOTIFY changed)
    // The freeze warning that stops deposits; "" while deposits are open.
    Q_PROPERTY(QString depositStop READ depositStop WRITE setDepositStop NOTIFY changed)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY changed)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY changed)
    // The status warns (a refusal): the note takes the warning colour, not the colour of done.
    Q_PROPERTY(bool statusWarns READ statusWarns WRITE setStatusWarns NOTIFY changed)
    // Whether the native pool library loaded, and why not.
    Q_PROPERTY(bool libraryLoaded READ libraryLoaded WRITE setLibraryLoaded NOTIFY changed)
    Q_PROPERTY(QString libraryReason READ libraryReason WRITE setLibraryReason NOTIFY changed)

    // ---- what the view shows ----
    Q_PROPERTY(QString openAmount READ openAmount NOTIFY changed)
    // Every note held, deposits still waiting for their block included: that coin has left the
    // open balance. hiddenPending says how much of it waits ("" when none), since only the rest
    // can be spent yet.
    Q_PROPERTY(QString hiddenAmount READ hiddenAmount NOTIFY changed)
    Q_PROPERTY(QString hiddenPending READ hiddenPending NOTIFY changed)
    Q_PROPERTY(bool chainReset READ chainReset NOTIFY changed)
    Q_PROPERTY(QString libraryNote READ libraryNote NOTIFY changed)
    Q_PROPERTY(QString publicNote READ publicNote NOTIFY changed)
    Q_PROPERTY(bool makePrivateEnabled READ makePrivateEnabled NOTIFY changed)
    Q_PROPERTY(bool putInEnabled READ putInEnabled NOTIFY changed)
    Q_PROPERTY(QString counterNote READ counterNote NOTIFY changed)
    Q_PROPERTY(bool spendEnabled READ spendEnabled NOTIFY changed)
    Q_PROPERTY(QString notesError READ notesError NOTIFY changed)
    // [{amount ("1.5 QUEN"), block ("block 12", "waiting for its block"), open (a public note)}];
    // notes worth nothing are left out.
    Q_PROPERTY(QVariantList notes READ notes NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(QString findCaption READ findCaption NOTIFY changed)

public:
    explicit PoolTabModel(QObject *parent = nullptr);

    const QString &openBalance() const { return _openBalance; }
    void setOpenBalance(const QString &v) { set(_openBalance, v); }
    QObject *poolBook() const;
    void setPoolBook(QObject *book);
    bool counterRuns() const { return _counterRuns; }
    void setCounterRuns(bool v) { set(_counterRuns, v); }
    qint64 counterFrom() const { return _counterFrom; }
    void setCounterFrom(qint64 v) { set(_counterFrom, v); }
    const QString &depositStop() const { return _depositStop; }
    void setDepositStop(const QString &v) { set(_depositStop, v); }
    bool busy() const { return _busy; }
    void setBusy(bool v) { set(_busy, v); }
    const QString &status() const { return _status; }
    void setStatus(const QString &v) { set(_status, v); }
    bool statusWarns() const { return _statusWarns; }
    void setStatusWarns(bool v) { set(_statusWarns, v); }
    bool libraryLoaded() const { return _libraryLoaded; }
    void setLibraryLoaded(bool v) { set(_libraryLoaded, v); }
    const QString &libraryReason() const { return _libraryReason; }
    void setLibraryReason(const QString &v) { set(_libraryReason, v); }

    QString openAmount() const;
    QString hiddenAmount() const;
    QString hiddenPending() const;
    bool chainReset() const;
    QString libraryNote() const;
    QString publicNote() const;
    bool makePrivateEnabled() const { return !_busy && _counterRuns && _depositStop.isEmpty(); }
    bool putInEnabled() const { return !_busy && _depositStop.isEmpty(); }
    QString counterNote() const;
    // PAY FROM THE POOL and TAKE QUEN OUT.
    bool spendEnabled() const;
    QString notesError() const;
    QVariantList notes() const;
    QString emptyTitle() const;
    QString emptyText() const;
    QString emptyIcon() const;
    bool scanning() const;
    QString findCaption() const { return scanning() ? QStringLiteral("SCANNING…") : QStringLiteral("FIND MY NOTES"); }

    Q_INVOKABLE void find();
    Q_INVOKABLE void putIn();
    Q_INVOKABLE void pay();
    Q_INVOKABLE void takeOut();
    Q_INVOKABLE void makePrivate();

Q_SIGNALS:
    void changed();
    void findAsked();
    void putInAsked();
    void payAsked();
    void takeOutAsked();
    void makePrivateAsked();

private:
    template <typename T>
    void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    QString _openBalance;
    QPointer<PoolBook> _pool;
    QMetaObject::Connection _poolListener;
    bool _counterRuns = false;
    qint64 _counterFrom = -1;
    QString _depositStop;
    bool _busy = false;
    QString _status;
    bool _statusWarns = false;
    bool _libraryLoaded = false;
    QString _libraryReason;
};

} // namespace qm
