// The wallet's operations on its list of accounts: derived accounts (their number and names are
// preferences, their keys come back from the phrase), hiding, and imported keys (sealed inside the
// vault payload, resealed under the held password after every change).
#include "wallet/wallet.h"

#include "platform/preferences.h"
#include "wallet/kluis_opslag.h"

#include <QPointer>

#include <algorithm>
#include <cctype>

namespace qm {

namespace {

Preferences &accountPrefs() { return Preferences::current(); }

QString accountText(const char *text) { return QString::fromUtf8(text); }

} // namespace

std::vector<Account> Wallet::visibleAccounts() const
{
    std::vector<Account> out;
    for (const auto &account : _accounts) {
        if (!isHidden(account.index()))
            out.push_back(account);
    }
    return out;
}

bool Wallet::isHidden(int index) const
{
    return std::find(_hidden.begin(), _hidden.end(), index) != _hidden.end();
}

// The new account's index is the number of derived accounts so far: with 0, 1 and 2 present, the
// stored count becomes 4 and the new index is 3. The preferences are written first and
// _deriveAll() then brings the account into _accounts.
QCoro::Task<Account> Wallet::addAccount(std::optional<QString> name)
{
    _requireOpen();
    QPointer<Wallet> self(this);
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self)
        throw VaultException(accountText("the wallet is locked"));
    // Checked again because the wallet may have been locked during the wait; the QPointer check
    // before it covers a wallet that was destroyed meanwhile.
    _requireOpen();
    // Imported keys have negative indices and do not count towards the limit.
    const int derived = int(std::count_if(_accounts.begin(), _accounts.end(), [](const Account &a) { return a.index() >= 0; }));
    if (derived >= kMaxAccounts)
        throw VaultException(accountText("a wallet holds at most 200 accounts"));
    Preferences::Changes changes{{kCountKey, Preferences::Value(std::int64_t(derived + 1))}};
    if (name && !name->isEmpty()) {
        QStringList names = accountPrefs().getStringList(kNamesKey).value_or(QStringList());
        // Pads with empty names until position derived exists: one stored name and derived 3 give
        // a list of four. The name goes into the same apply() as the count.
        while (names.size() <= derived)
            names.append(QString());
        names[derived] = *name;
        changes.push_back({kNamesKey, Preferences::Value(names)});
    }
    auto writing = KluisOpslag::opSchijf(accountPrefs().apply(std::move(changes)));
    co_await std::move(writing);
    if (!self)
        throw VaultException(accountText("the wallet is locked"));
    _deriveAll();
    for (const auto &account : _accounts) {
        if (account.index() == derived)
            co_return account;
    }
    throw VaultException(accountText("the wallet is locked"));
}

// A negative index names an imported key, whose name is in the vault, so that branch needs the
// held password and phrase. Other indices change only a preference and work while locked too. An
// index that names nothing is ignored without an error.
QCoro::Task<> Wallet::rename(int index, QString name)
{
    QPointer<Wallet> self(this);
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self)
        co_return;
    if (index < 0) {
        // Index -1 is position 0, -2 is position 1, and so on.
        const std::size_t position = std::size_t(-(std::int64_t(index) + 1));
        if (position >= _ingevoerd.size() || !_password || !_phrase)
            co_return;
        // The change is made on a copy, and _reseal() receives the complete new list; this method
        // does not touch _ingevoerd itself.
        std::vector<IngevoerdeSleutel> next = _ingevoerd;
        next[position].naam = std::move(name);
        auto resealing = _reseal(std::move(next));
        co_await std::move(resealing);
        co_return;
    }
    // Only an index that names a derived account (by the stored count, also while locked).
    const auto count = std::clamp<std::int64_t>(accountPrefs().getInt(kCountKey).value_or(1), 1, kMaxAccounts);
    // A missing count reads as 1 and a stored one is clamped to 1..kMaxAccounts, so index 0 can
    // always be renamed. The bound also limits how far the padding below can grow the list.
    if (index >= count)
        co_return;
    QStringList names = accountPrefs().getStringList(kNamesKey).value_or(QStringList());
    while (names.size() <= index)
        names.append(QString());
    names[index] = name;
    auto writing = KluisOpslag::opSchijf(accountPrefs().setStringList(kNamesKey, names));
    co_await std::move(writing);
    if (!self)
        co_return;
    for (auto &account : _accounts) {
        // An empty name is stored as empty and shown as a default: index 2 becomes "Account 3".
        if (account.index() == index)
            account._name = name.isEmpty() ? QStringLiteral("Account %1").arg(index + 1) : name;
    }
    emit changed();
}

// Returns false when nothing was hidden: the index is unknown, or no more than one account is
// still visible. Hiding an account that is already hidden, while others remain visible, returns
// true and adds no second entry.
QCoro::Task<bool> Wallet::hide(int index)
{
    QPointer<Wallet> self(this);
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self)
        co_return false;
    const bool exists = std::any_of(_accounts.begin(), _accounts.end(), [&](const Account &a) { return a.index() == index; });
    // Signed arithmetic matters here: with no accounts loaded and two hidden indices the
    // difference is -2 and the call is refused, where an unsigned subtraction would wrap to a huge
    // number.
    if (!(std::int64_t(_accounts.size()) - std::int64_t(_hidden.size()) > 1) || !exists)
        co_return false;
    std::vector<int> hidden = _hidden;
    if (!isHidden(index))
        hidden.push_back(index);
    auto storing = _storeHidden(std::move(hidden));
    co_await std::move(storing);
    // The hidden list is already written at this point, so the answer is true even though the
    // object is gone.
    if (!self)
        co_return true;
    // This must follow _storeHidden(), which updates _hidden. Before that, isHidden() would still
    // call this account visible and the loop could select it again.
    if (_selected == index) {
        for (const auto &account : _accounts) {
            if (!isHidden(account.index())) {
                _selected = account.index();
                break;
            }
        }
    }
    emit changed();
    co_return true;
}

QCoro::Task<> Wallet::unhide(int index)
{
    QPointer<Wallet> self(this);
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self)
        co_return;
    const auto it = std::find(_hidden.begin(), _hidden.end(), index);
    if (it == _hidden.end())
        co_return;
    std::vector<int> hidden = _hidden;
    // The iterator belongs to _hidden, so its offset is used to erase the same entry from the
    // copy.
    hidden.erase(hidden.begin() + (it - _hidden.begin()));
    auto storing = _storeHidden(std::move(hidden));
    co_await std::move(storing);
    if (self)
        emit changed();
}

// Indices are stored as decimal text, negative ones for imported keys included, for example "-2".
Preferences::Change Wallet::_hiddenChange(const std::vector<int> &hidden)
{
    QStringList list;
    for (int index : hidden)
        list.append(QString::number(index));
    return {kHiddenKey, Preferences::Value(list)};
}

// _hidden changes only after the write has finished, so a write that throws leaves the list in
// memory as it was.
QCoro::Task<> Wallet::_storeHidden(std::vector<int> hidden)
{
    QPointer<Wallet> self(this);
    auto writing = KluisOpslag::opSchijf(accountPrefs().apply({_hiddenChange(hidden)}));
    co_await std::move(writing);
    if (self)
        _hidden = std::move(hidden);
}

// The text is checked before waiting for a turn, so a typing error is reported at once. The open
// and password checks and the search for a duplicate come after the wait, because another
// operation may have changed the wallet by then.
QCoro::Task<Account> Wallet::importeerSleutel(SecretString text)
{
    _requireOpen();
    _requirePassword();
    // Trimmed, lower-cased, without a leading "0x".
    std::string s = text.str();
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    // In place: a shorter copy would leave the key's bytes behind unwiped.
    if (first == std::string::npos) {
        s.clear();
    } else {
        // The tail is cut first: erasing the front would shift the text and make the position in
        // last wrong.
        s.erase(last + 1);
        s.erase(0, first);
    }
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    // After lower-casing, so a "0X" prefix is removed too.
    if (s.rfind("0x", 0) == 0)
        s.erase(0, 2);
    SecretString key(std::move(s));
    const std::string &hex = key.str();
    const bool isHex = hex.size() == 64
        && std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!isHex)
        throw VaultException(accountText("a private key is 64 characters of hex — this is not one"));
    SecretBytes bytes(hexToBytes(std::string_view(hex)));
    // Being 64 hex digits is not enough: zero and numbers at or above the curve's order are no
    // private keys.
    if (!isValidPrivateKey(bytes))
        throw VaultException(accountText("that is not a usable key on this curve"));
    const QString address = WalletKey(std::move(bytes)).address();
    QPointer<Wallet> self(this);
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self)
        throw VaultException(accountText("the wallet is locked"));
    _requireOpen();
    _requirePassword();
    // _accounts holds derived and hidden accounts as well, so a key that is already present in
    // either form is refused.
    if (std::any_of(_accounts.begin(), _accounts.end(), [&](const Account &a) { return a.address() == address; }))
        throw VaultException(accountText("this account is already here"));

    std::vector<IngevoerdeSleutel> next = _ingevoerd;
    // Added at the end, so the indices of earlier imported keys stay as they are: after two keys
    // the new one is -3. The key is moved away here, and hex refers to it, so neither may be used
    // below.
    next.push_back({QString(), std::move(key)});
    auto resealing = _reseal(std::move(next));
    co_await std::move(resealing);
    if (!self)
        throw VaultException(accountText("the wallet is locked"));
    for (const auto &account : _accounts) {
        if (account.address() == address)
            co_return account;
    }
    throw VaultException(accountText("the wallet is locked"));
}

// Removes one imported key. A derived index (0 or higher) and an index beyond the list are ignored
// without an error.
QCoro::Task<> Wallet::vergeetIngevoerde(int index)
{
    _requireOpen();
    _requirePassword();
    if (index >= 0)
        co_return;
    QPointer<Wallet> self(this);
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self)
        co_return;
    _requireOpen();
    _requirePassword();
    const std::size_t position = std::size_t(-(std::int64_t(index) + 1));
    if (position >= _ingevoerd.size())
        co_return;
    std::vector<IngevoerdeSleutel> next = _ingevoerd;
    next.erase(next.begin() + std::ptrdiff_t(position));
    // The keys after it move up one position (their index rises by one): the hidden indices and
    // the selection follow the keys they belong to, and the removed key's own entries go. The
    // hidden list is written with the vault.
    std::vector<int> hidden;
    // When -2 is removed, hidden indices -1, -2, -3 and 4 become -1, -2 and 4: the old -3 is the
    // new -2, and derived indices do not move.
    for (int h : _hidden) {
        if (h == index)
            continue;
        hidden.push_back(h < index ? h + 1 : h);
    }
    Preferences::Changes mee;
    if (hidden != _hidden)
        mee.push_back(_hiddenChange(hidden));
    // Handed to _reseal() instead of being run here, so the selection and hidden list are not
    // changed before the reseal starts. If the removed key was selected, the selection falls back
    // to account 0; with -2 removed, a selected -3 becomes -2.
    auto adjust = [this, index, hidden] {
        if (_selected == index)
            _selected = 0;
        else if (_selected < index)
            _selected += 1;
        _hidden = hidden;
    };
    // Built outside the co_await expression (a GCC 12 fault with temporaries there).
    auto resealing = _reseal(std::move(next), std::move(adjust), std::move(mee));
    co_await std::move(resealing);
}

// Works on a locked wallet too, as it asks for neither an open vault nor a password. The stored
// entry is removed first, so if that throws, _legacyKey stays set and no change is announced.
QCoro::Task<> Wallet::dismissLegacyKey()
{
    QPointer<Wallet> self(this);
    auto removing = KluisOpslag::opSchijf(accountPrefs().remove(kLegacyKey));
    co_await std::move(removing);
    if (!self)
        co_return;
    _legacyKey.reset();
    emit changed();
}

} // namespace qm
