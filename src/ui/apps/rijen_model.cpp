/*
 * Feeds a QML list from a list of row maps and turns a whole new list into narrow change signals.
 * zet sets aside the equal head and tail, overwrites the run of same-kind rows between them, then
 * removes or inserts what is left. A row therefore changes kind only by removal and insertion,
 * never through dataChanged.
 */
#include "rijen_model.h"

#include <algorithm>

namespace qm {

namespace {

QString soortVan(const QVariant &rij)
{
    return rij.toMap().value(QStringLiteral("soort")).toString();
}

} // namespace

RijenModel::RijenModel(QObject *parent) : QAbstractListModel(parent) {}

int RijenModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(_rijen.size());
}

QVariant RijenModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _rijen.size())
        return {};
    if (role == SoortRol)
        return soortVan(_rijen[index.row()]);
    if (role == RijRol)
        return _rijen[index.row()];
    return {};
}

QHash<int, QByteArray> RijenModel::roleNames() const
{
    return {{SoortRol, "soort"}, {RijRol, "rij"}};
}

QVariantMap RijenModel::rij(int i) const
{
    return i >= 0 && i < _rijen.size() ? _rijen[i].toMap() : QVariantMap();
}

void RijenModel::zet(const QVariantList &nieuw)
{
    const qsizetype oud = _rijen.size();
    // The rows equal at the start and at the end stay as they are.
    qsizetype begin = 0;
    // Example: old A1 B1 C1, new A1 B2 D1 C1, where the letter is the kind. Head and tail are 1
    // each, the middles are 1 and 2 long, B is updated in place and D is inserted at row 2.
    while (begin < oud && begin < nieuw.size() && _rijen[begin] == nieuw[begin])
        ++begin;
    qsizetype eind = 0;
    // Counting stops at what the head left over, so no row is matched twice. Going from X X to X
    // gives head 1 and tail 0, and one row is removed.
    while (eind < oud - begin && eind < nieuw.size() - begin && _rijen[oud - 1 - eind] == nieuw[nieuw.size() - 1 - eind])
        ++eind;
    const qsizetype oudMidden = oud - begin - eind;
    const qsizetype nieuwMidden = nieuw.size() - begin - eind;
    // In between, rows of the same kind at the same place are updated in place.
    qsizetype gelijk = 0;
    while (gelijk < std::min(oudMidden, nieuwMidden) && soortVan(_rijen[begin + gelijk]) == soortVan(nieuw[begin + gelijk]))
        ++gelijk;
    for (qsizetype i = begin; i < begin + gelijk; ++i)
        _rijen[i] = nieuw[i];
    if (gelijk > 0)
        emit dataChanged(index(int(begin)), index(int(begin + gelijk - 1)));
    const qsizetype van = begin + gelijk;
    if (oudMidden > gelijk) {
        // The last row is inclusive, and the model requires the list to change between the begin
        // and end calls.
        beginRemoveRows({}, int(van), int(begin + oudMidden - 1));
        _rijen.remove(van, oudMidden - gelijk);
        endRemoveRows();
    }
    if (nieuwMidden > gelijk) {
        beginInsertRows({}, int(van), int(begin + nieuwMidden - 1));
        for (qsizetype i = van; i < begin + nieuwMidden; ++i)
            _rijen.insert(i, nieuw[i]);
        endInsertRows();
    }
    if (oud != _rijen.size())
        emit countChanged();
}

} // namespace qm
