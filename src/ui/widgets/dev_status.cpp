/*
 * Answers QML from the developer gate and name at each call, keeping no copy.
 */
#include "dev_status.h"

#include "app/dev_gate.h"
#include "services/api_service.h"

namespace qm {

DevStatus::DevStatus(QObject *parent) : QObject(parent)
{
    connect(&ApiService::devNaamN(), &TekstMelder::changed, this, &DevStatus::changed);
}

QString DevStatus::stand() const
{
    return devStandTekst(DevGate::_stand);
}

bool DevStatus::magHetBreinZien() const
{
    // Without the qualifier this would call the member itself and recurse endlessly.
    return qm::magHetBreinZien();
}

QString DevStatus::naam() const
{
    return ApiService::devNaamN().value();
}

} // namespace qm
