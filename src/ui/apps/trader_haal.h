#pragma once
// What the trader card and the dashboard share of fetching: the network service of the root
// notifier at the moment of a request, and a request whose failure becomes a fallback document,
// so that one failed document never hides the others.

#include "services/api_service.h"

#include <QObject>
#include <QCoroTask>

#include <memory>

namespace qm {

// The root notifier's network service; fails with a text when there is no root notifier.
std::shared_ptr<ApiService> traderApi(QObject *root);

// A fallback document made of the failure's text (unchanged).
using TraderVangnet = Json (*)(const QString &fout);

// The seal log of a failed request: {"open": false, "reden": the failure's text}.
Json traderZegelVangnet(const QString &fout);

// The answer of `verzoek`, or `vangnet` of its failure's text.
QCoro::Task<Json> traderMetVangnet(QCoro::Task<Json> verzoek, TraderVangnet vangnet);

// The steps of the trader screens started without waiting that still run, in the whole process:
// a test waits for none before it ends.
int traderStappenLopend();
// Starts `step` without waiting, counted in traderStappenLopend().
void startTraderStap(QCoro::Task<> &&step);

} // namespace qm
