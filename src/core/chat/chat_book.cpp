#include "chat/chat_book.h"

namespace qm {

ChatBook::ChatBook(std::shared_ptr<ApiService> api, QObject *parent) : QObject(parent), _api(std::move(api)) {}

ChatBook::~ChatBook() = default;

QCoro::Task<void> ChatBook::load()
{
    // Marked at the start, so a call while the first one runs does not read the state again.
    if (_loadStarted)
        co_return;
    _loadStarted = true;
    // The saved chat state (read marks, ratchets, groups, peers, seen ids, sent messages) is read
    // here once the chat keeps it; an empty store has nothing to read yet.
    _loaded = true;
    Q_EMIT changed();
}

} // namespace qm
