#include "platform/kept_lists.h"

#include <algorithm>
#include <limits>

namespace qm {

namespace {

QString keptListName(const QString &name, int n)
{
    return n == 1 ? name : name + QLatin1Char('_') + QString::number(n);
}

} // namespace

KeptLists::KeptLists(const Preferences &held, const QString &name) : _name(name)
{
    // Every list there, in the order of its number: one whose line is gone (it did not read)
    // leaves those after it where they are.
    std::vector<int> numbers;
    const QString more = name + QLatin1Char('_');
    for (const QString &key : held.storedKeys()) {
        bool number = key == name;
        int n = 1;
        if (!number && key.startsWith(more)) {
            n = key.sliced(more.size()).toInt(&number);
            number = number && n >= 2 && keptListName(name, n) == key;
        }
        if (number)
            numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    for (const int n : numbers) {
        const QString list = keptListName(name, n);
        _lists.push_back({list, held.getStringList(list), false, n});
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
        // After the last one, never over one that is there; after a last one numbered as high as a
        // number goes (a hand-edited name), the first number no list has.
        int n = 1;
        if (!_lists.empty() && _lists.back().number < std::numeric_limits<int>::max()) {
            n = _lists.back().number + 1;
        } else {
            for (const List &list : _lists) {
                if (list.number != n)
                    break;
                ++n;
            }
        }
        _lists.push_back({keptListName(_name, n), QStringList(), false, n});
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
