#pragma once
// The runner of the world page's game actions, as the world page host sees it: run one request
// (`voer`) and get back a text to show, or none when the user declined in the runner's own dialog.
// Just before it signs and sends, the runner calls the start hook with a short lower-case label of
// the step ("claiming"). It never throws.
//
// The games' actions are not in this version yet: SpelDoeStandIn takes their place, signs nothing
// and answers every request with one "not available yet" text.

#include "spel/spel_links.h"

#include <QPointer>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class ApiService;
class Wallet;

class SpelDoe {
public:
    using StartHaak = std::function<void(const QString &label)>;

    virtual ~SpelDoe() = default;
    virtual QCoro::Task<std::optional<QString>> voer(DoeVraag vraag, StartHaak haak) = 0;
};

class SpelDoeStandIn : public SpelDoe {
public:
    static const QString nietBeschikbaar;   // the one answer
    static const QString ontgrendel;        // the answer while the wallet is locked

    // The service and the screen (for the runner's dialogs) are what the real runner needs.
    SpelDoeStandIn(std::shared_ptr<ApiService> api, QObject *scherm, Wallet &wallet);
    QCoro::Task<std::optional<QString>> voer(DoeVraag vraag, StartHaak haak) override;

private:
    std::shared_ptr<ApiService> _api;
    QPointer<QObject> _scherm;
    QPointer<Wallet> _wallet;
};

} // namespace qm
