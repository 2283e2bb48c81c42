#include "platform/kept_lists.h"

#include <algorithm>

namespace qm {

namespace {

QString keptListName(const QString &name, int n)
{
    return n == 1 ? name : name + QLatin1Char('_') + QString::number(n);
}

} // namespace

KeptLists::KeptLists(const Preferences &held, const QString &name) : _name(name)
{
    for (int n = 1;; ++n) {
        const QString list = keptListName(name, n);
        if (!held.stored(list))
            break;
        _lists.push_back({list, held.getStringList(list)});
    }
}

QStringList KeptLists::entries() const
{
    QStringList out;
    for (const List &list : _lists)
        out += list.entries.value_or(QStringList());
    return out;
}

bool KeptLists::holds(const std::function<bool(const QString &)> &same) const
{
    return std::any_of(_lists.begin(), _lists.end(), [&](const List &list) {
        return list.entries && std::any_of(list.entries->begin(), list.entries->end(), same);
    });
}

void KeptLists::add(const QString &entry)
{
    auto target = std::find_if(_lists.begin(), _lists.end(), [](const List &list) { return list.entries.has_value(); });
    if (target == _lists.end()) {
        _lists.push_back({keptListName(_name, int(_lists.size()) + 1), QStringList()});
        target = std::prev(_lists.end());
    }
    target->entries->append(entry);
    target->changed = true;
}

Preferences::Changes KeptLists::changes() const
{
    Preferences::Changes out;
    for (const List &list : _lists) {
        if (list.changed)
            out.push_back({list.name, Preferences::Value(*list.entries)});
    }
    return out;
}

} // namespace qm
