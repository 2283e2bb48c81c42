#pragma once
// Entries kept for the user in the settings, as lists under one name and then "<name>_2",
// "<name>_3", …: a list that does not read as one (a damaged line of it) is never written over,
// and what is kept later goes to the first list that reads, else to a new one after the last.
// The earlier wallets and the notes of settings lines that did not read are kept so.

#include "platform/preferences.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace qm {

class KeptLists {
public:
    struct List {
        QString name;
        // None when it is there and does not read as a list.
        std::optional<QStringList> entries;
        bool changed = false;
        // 1 for `name`, n for "<name>_n".
        int number = 1;
    };

    // The lists under `name` as `held` keeps them, every one there: a list whose line did not
    // read leaves the later ones found.
    KeptLists(const Preferences &held, const QString &name);

    const std::vector<List> &lists() const { return _lists; }
    std::vector<List> &lists() { return _lists; }
    // The entries of every list that reads, in order.
    QStringList entries() const;
    // Whether a list that reads holds an entry for which `same` is true.
    bool holds(const std::function<bool(const QString &)> &same) const;
    // Adds `entry` to the first list that reads, or to a new one.
    void add(const QString &entry);
    // The lists that changed, as changes of the settings. A list emptied stays, empty.
    Preferences::Changes changes() const;

private:
    QString _name;
    std::vector<List> _lists;
};

} // namespace qm
