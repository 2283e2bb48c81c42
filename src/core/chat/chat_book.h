#pragma once
// The chat store: one per process, made by the app-wide accessor chatOf (app/stores.h). It starts
// empty and not yet loaded, bound to the network service it was made with, and notifies its
// listeners through changed(). Messages, contacts, groups, ratchets and their saved state arrive
// with the chat itself; for now the store only knows whether it has been loaded.

#include "services/api_service.h"

#include <QObject>
#include <QCoroTask>

#include <memory>

namespace qm {

class ChatBook : public QObject {
    Q_OBJECT
public:
    // Empty and not yet loaded; keeps `api` for the life of the store.
    explicit ChatBook(std::shared_ptr<ApiService> api, QObject *parent = nullptr);
    ~ChatBook() override;

    const std::shared_ptr<ApiService> &api() const { return _api; }
    bool loaded() const { return _loaded; }

    // Runs once per store (a later call does nothing): reads the saved chat state, then notifies.
    QCoro::Task<void> load();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<ApiService> _api;
    bool _loadStarted = false;
    bool _loaded = false;
};

} // namespace qm
