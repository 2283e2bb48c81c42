#include "world_section_model.h"

#include "app/dev_gate.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace qm {

BoolMelder &wereldToontBrein()
{
    static BoolMelder *flag = new BoolMelder(false);
    return *flag;
}

namespace {
// The section that set the flag last: a section on its way out (the shell fades the old view for
// a while after the new one exists) clears the flag only when no newer section has set it since.
const WorldSectionModel *g_breinZetter = nullptr;
} // namespace

BoolMelder *WereldToontBreinQml::create(QQmlEngine *, QJSEngine *)
{
    BoolMelder *flag = &wereldToontBrein();
    // Process-wide: no engine may delete it.
    QJSEngine::setObjectOwnership(flag, QJSEngine::CppOwnership);
    return flag;
}

WorldSectionModel::WorldSectionModel(QObject *parent) : QObject(parent)
{
    connect(&ApiService::devNaamN(), &TekstMelder::changed, this, &WorldSectionModel::onDevName);
}

WorldSectionModel::~WorldSectionModel()
{
    if (g_breinZetter != this)
        return;
    g_breinZetter = nullptr;
    wereldToontBrein().setValue(false);
}

QStringList WorldSectionModel::labels()
{
    return {QStringLiteral("WORLD"), QStringLiteral("BRAIN"), QStringLiteral("CHAIN"), QStringLiteral("LIMITS")};
}

QStringList WorldSectionModel::icons()
{
    return {QStringLiteral("globe"), QStringLiteral("brain"), QStringLiteral("hexagon"), QStringLiteral("shield")};
}

QVariantList WorldSectionModel::shown() const
{
    QVariantList list;
    for (int i = 0; i < 4; ++i)
        list.append(_shown.count(i) > 0);
    return list;
}

bool WorldSectionModel::tabs() const
{
    return magHetBreinZien();
}

void WorldSectionModel::choose(int i)
{
    if (i < 0 || i > 3)
        return;
    _index = i;
    _shown.insert(i);
    emit changed();
    g_breinZetter = this;
    wereldToontBrein().setValue(i == 1);
}

void WorldSectionModel::onDevName()
{
    if (!magHetBreinZien() && _index != 0)
        choose(0);
    else
        emit changed();
}

} // namespace qm
