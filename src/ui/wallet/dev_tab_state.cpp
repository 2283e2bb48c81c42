/*
 * Loads the server's lists of developers, devices and install links, turns them into rows for QML,
 * and sends the requests that change them. A change runs as a coroutine: it signs a claim for that
 * one purpose, sends the request and then loads the lists again through _laad, so the rows show
 * what the server answered and not a local edit. The wallet, the service and the callbacks come
 * from a panel or from use(), and one of the two has to be set first. The object can be destroyed
 * during a wait, so the coroutines hold a QPointer to it and check that before touching members
 * again.
 */
#include "dev_tab_state.h"

#include "wallet_panel_state.h"
#include "wallet_stap.h"

#include "app/dev_gate.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/async.h"
#include "base/error.h"
#include "platform/clock.h"
#include "wallet/wallet.h"

#include <QTimer>
#include <QVariantMap>

namespace qm {

namespace {

// A member's text as the server gave it; none when it is missing or null.
std::optional<QString> devTabField(const Json &entry, const char *name)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto found = entry.find(name);
    if (found == entry.end() || found->is_null())
        return std::nullopt;
    return ApiService::jsonTekst(*found);
}

// A mark such as "gebruikt" or "geblokkeerd": set when present and neither null nor false.
bool devTabMark(const Json &entry, const char *name)
{
    if (!entry.is_object())
        return false;
    const auto found = entry.find(name);
    // A text value counts as set too, so a member may hold either true or some detail about the
    // mark.
    return found != entry.end() && !found->is_null() && *found != false;
}

QString devTabLabel(const Json &entry, const char *name)
{
    const QString text = devTabField(entry, name).value_or(QString());
    return text.isEmpty() ? QStringLiteral("(unnamed)") : text;
}

// A finished task without an answer. It lets the prompt lambda in setPanel stay a plain function
// that returns a task; as a coroutine it would depend on its captures for as long as it is
// suspended.
QCoro::Task<std::optional<QString>> devTabNoAnswer()
{
    co_return std::nullopt;
}

} // namespace

DevTabState::DevTabState(QObject *parent) : QObject(parent) {}

QObject *DevTabState::panel() const
{
    return _panel;
}

// An object of another type casts to null and counts as no panel. The callbacks hold the panel
// through a QPointer, so a call after the panel is gone does nothing, and a prompt then gives no
// answer. A wallet or service set through use() stays in place and still comes before the panel's.
void DevTabState::setPanel(QObject *panel)
{
    auto *state = qobject_cast<WalletPanelState *>(panel);
    if (state == _panel)
        return;
    _panel = state;
    if (state) {
        QPointer<WalletPanelState> guard(state);
        _prompt = [guard](QString title, QString initial) -> QCoro::Task<std::optional<QString>> {
            if (!guard)
                return devTabNoAnswer();
            return guard->_askText(std::move(title), std::move(initial));
        };
        _status = [guard](const QString &text) {
            if (guard)
                guard->showStatus(text);
        };
        _makeLink = [guard] {
            if (guard)
                guard->makeInstallLink();
        };
    }
    emit changed();
}

// Replaces all five at once and does not emit changed. A null wallet or service makes the lookups
// fall back to the panel.
void DevTabState::use(Wallet *wallet, std::shared_ptr<ApiService> api, Prompt prompt, Status status,
                      std::function<void()> makeLink)
{
    _wallet = wallet;
    _api = std::move(api);
    _prompt = std::move(prompt);
    _status = std::move(status);
    _makeLink = std::move(makeLink);
}

std::shared_ptr<ApiService> DevTabState::service() const
{
    if (_api)
        return _api;
    return _panel ? _panel->service() : nullptr;
}

QString DevTabState::ownAddress() const
{
    Wallet *wallet = _wallet ? _wallet.data() : (_panel ? _panel->walletObject() : nullptr);
    return wallet ? wallet->address().value_or(QString()) : QString();
}

// Throws when there is no wallet, so callers make the claim inside their try block and the message
// reaches the status line. The time is cut to whole seconds: 1700000000999 ms becomes 1700000000.
// The same address and time go into the signed text and into the request, so the two must be taken
// from this one struct.
DevTabState::Claim DevTabState::_claim(const QString &purpose) const
{
    Wallet *wallet = _wallet ? _wallet.data() : (_panel ? _panel->walletObject() : nullptr);
    if (!wallet)
        throw Error(QStringLiteral("the wallet is locked"));
    Claim claim;
    claim.address = wallet->address().value_or(QString());
    claim.ts = Clock::current().nowMs() / 1000;
    claim.signature = wallet->signClaim(devClaimTekst(claim.address, claim.ts, purpose));
    return claim;
}

void DevTabState::report(const QString &text)
{
    if (_status)
        _status(text);
}

QString DevTabState::_kort(const QString &text)
{
    if (text.size() <= 20)
        return text;
    // A text of 42 characters becomes 10 + 1 + 6 = 17 characters; one of exactly 20 is returned
    // whole.
    return text.left(10) + QStringLiteral("…") + text.right(6);
}

// Expects the name already trimmed, as _hernoem passes it. The claim reads "dev|address|name", so
// "a|b" would give it four fields, and "Intrekken" in any letter case is refused because _trekIn
// signs that word in the name's place.
std::optional<QString> DevTabState::nameRefusal(const QString &name)
{
    // The name is the claim's last field: a "|" would add fields, and "intrekken" there is a revoke.
    if (name.contains(QLatin1Char('|')) || name.compare(QLatin1String("intrekken"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("a name cannot contain \"|\" or be \"intrekken\": the server would read the signed "
                              "request as another one");
    return std::nullopt;
}

// Gives one row for each entry, in the order of _developers, because revoke and rename use the
// row's index to look up the entry.
QVariantList DevTabState::developerRows() const
{
    QVariantList out;
    for (const Json &entry : _developers) {
        const QString address = devTabField(entry, "adres").value_or(QString());
        // The mark is tested first because a member that is false would still give a text and make
        // the row look revoked.
        const std::optional<QString> revoked =
            devTabMark(entry, "ingetrokken") ? devTabField(entry, "ingetrokken") : std::nullopt;
        out << QVariantMap{{QStringLiteral("address"), address},
                           {QStringLiteral("short"), _kort(address)},
                           {QStringLiteral("name"), devTabLabel(entry, "naam")},
                           {QStringLiteral("revoked"), revoked.has_value()},
                           {QStringLiteral("revokedText"),
                            revoked ? QStringLiteral("revoked ") + *revoked : QString()}};
    }
    return out;
}

QVariantList DevTabState::deviceRows() const
{
    QVariantList out;
    if (!_devices.is_object())
        return out;
    for (auto it = _devices.begin(); it != _devices.end(); ++it) {
        const QString id = QString::fromStdString(it.key());
        const Json &entry = it.value();
        // A missing member shows as the word "null" instead of dropping the row, which keeps the
        // row indexes in step with _devices.
        const QString times = entry.is_object() && entry.contains("keer") ? ApiService::jsonTekst(entry["keer"])
                                                                          : QStringLiteral("null");
        const QString last = entry.is_object() && entry.contains("laatst") ? ApiService::jsonTekst(entry["laatst"])
                                                                           : QStringLiteral("null");
        out << QVariantMap{{QStringLiteral("id"), id},
                           {QStringLiteral("short"), _kort(id)},
                           {QStringLiteral("seen"), QStringLiteral("seen ") + times + QStringLiteral("× · last ") + last},
                           {QStringLiteral("blocked"), devTabMark(entry, "geblokkeerd")}};
    }
    return out;
}

QVariantList DevTabState::linkRows() const
{
    QVariantList out;
    const int count = int(_links.size());
    // Walks back from the end of the list: with 10 links it takes indexes 9 down to 2, with 3
    // links 2 down to 0, and with none the loop does not run.
    for (int i = count - 1; i >= 0 && i >= count - 8; --i) {
        const Json &entry = _links[size_t(i)];
        // Used is tested before expired, so a link with both marks shows as used. Expired needs
        // the value true itself; any other value leaves the link open.
        QString state = QStringLiteral("open");
        if (devTabMark(entry, "gebruikt"))
            state = QStringLiteral("used");
        else if (entry.is_object() && entry.contains("verlopen") && entry["verlopen"] == true)
            state = QStringLiteral("expired");
        out << QVariantMap{{QStringLiteral("label"), devTabLabel(entry, "voor")}, {QStringLiteral("state"), state}};
    }
    return out;
}

void DevTabState::start()
{
    QPointer<DevTabState> self(this);
    // A zero timer runs the load once control is back in the event loop. With this object as its
    // context, the timer is dropped when the object is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->load();
    });
}

void DevTabState::load()
{
    startWalletStap(_laad());
}

void DevTabState::clearLinks()
{
    if (!_busy)
        startWalletStap(_ruimOp());
}

// The entry is copied into the coroutine, so a load that replaces _developers while the prompt is
// open cannot change which developer is meant. An index outside the list is ignored.
void DevTabState::revoke(int index)
{
    if (index >= 0 && index < int(_developers.size()))
        startWalletStap(_trekIn(_developers[size_t(index)]));
}

void DevTabState::rename(int index)
{
    if (index >= 0 && index < int(_developers.size()))
        startWalletStap(_hernoem(_developers[size_t(index)]));
}

// Builds the rows again to turn the index into an id, since _devices is keyed by id and has no
// positions of its own. The id and the mark are taken now and do not follow later loads.
void DevTabState::toggleBlock(int index)
{
    const QVariantList rows = deviceRows();
    if (index < 0 || index >= rows.size())
        return;
    const QVariantMap row = rows[index].toMap();
    startWalletStap(_blokkeer(row.value(QStringLiteral("id")).toString(), row.value(QStringLiteral("blocked")).toBool()));
}

void DevTabState::makeLink()
{
    if (_makeLink)
        _makeLink();
}

// Returns at once when a load is already running. The three requests run one after another, each
// with its own claim signed just before it is sent.
QCoro::Task<> DevTabState::_laad()
{
    if (_busy)
        co_return;
    QPointer<DevTabState> self(this);
    _busy = true;
    emit changed();
    // The local shared pointer keeps the service alive across the waits, even if this object or
    // its panel goes away.
    std::shared_ptr<ApiService> api = service();
    try {
        if (!api)
            throw Error(QStringLiteral("the server cannot be reached from here"));
        const Claim lijst = _claim(QStringLiteral("lijst"));
        std::vector<Json> developers = co_await api->devLijst(lijst.address, lijst.ts, lijst.signature);
        if (!self)
            co_return;
        const Claim linkClaim = _claim(QStringLiteral("links"));
        std::vector<Json> links = co_await api->linkLijst(linkClaim.address, linkClaim.ts, linkClaim.signature);
        if (!self)
            co_return;
        const Claim toestelClaim = _claim(QStringLiteral("toestellen"));
        Json devices = co_await api->toestellen(toestelClaim.address, toestelClaim.ts, toestelClaim.signature);
        if (!self)
            co_return;
        // Stored only after all three answers are in, so a failure halfway leaves the earlier
        // lists as they were and does not set _loaded.
        _developers = std::move(developers);
        _links = std::move(links);
        _devices = devices.is_object() ? std::move(devices) : Json::object();
        _loaded = true;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        report(displayText(error));
    }
    // Reached after success and after a reported failure alike; without it later loads would
    // return at the check at the top.
    _busy = false;
    emit changed();
}

QCoro::Task<> DevTabState::_ruimOp()
{
    QPointer<DevTabState> self(this);
    if (!_prompt)
        co_return;
    const std::optional<QString> answer =
        co_await _prompt(QStringLiteral("Clear all links?"), QStringLiteral("type CLEAR — open links will be closed"));
    // Spaces and letter case do not matter, so " clear " confirms. The text the prompt opens with
    // is not the bare word, so accepting it unchanged does nothing.
    if (!self || !answer || answer->trimmed().toUpper() != QLatin1String("CLEAR"))
        co_return;
    std::shared_ptr<ApiService> api = service();
    try {
        if (!api)
            throw Error(QStringLiteral("the server cannot be reached from here"));
        const Claim claim = _claim(QStringLiteral("opruimen"));
        const Json result = co_await api->linksOpruimen(claim.address, claim.ts, claim.signature);
        if (!self)
            co_return;
        const QString closed = result.is_object() && result.contains("gesloten") ? ApiService::jsonTekst(result["gesloten"])
                                                                                  : QStringLiteral("null");
        const QString removed = result.is_object() && result.contains("verwijderd")
            ? ApiService::jsonTekst(result["verwijderd"])
            : QStringLiteral("null");
        report(closed + QStringLiteral(" open link(s) closed, ") + removed + QStringLiteral(" removed"));
    } catch (const std::exception &error) {
        if (self)
            report(displayText(error));
        // Leaves without loading again, so the error stays on the status line and the rows stay as
        // they were.
        co_return;
    }
    co_await _laad();
}

QCoro::Task<> DevTabState::_trekIn(Json entry)
{
    QPointer<DevTabState> self(this);
    const QString address = devTabField(entry, "adres").value_or(QString());
    // Checked before the prompt and without regard to letter case, so a different spelling of the
    // own address is still caught.
    if (address.compare(ownAddress(), Qt::CaseInsensitive) == 0) {
        report(QStringLiteral("you cannot revoke yourself here: that locks you out with the very button you would "
                              "need to get back in"));
        co_return;
    }
    if (!_prompt)
        co_return;
    const QString name = devTabField(entry, "naam").value_or(QString());
    const std::optional<QString> answer =
        co_await _prompt(QStringLiteral("Revoke?"), QStringLiteral("type REVOKE to confirm '") + name + QStringLiteral("'"));
    if (!self || !answer || answer->trimmed().toUpper() != QLatin1String("REVOKE"))
        co_return;
    std::shared_ptr<ApiService> api = service();
    try {
        if (!api)
            throw Error(QStringLiteral("the server cannot be reached from here"));
        // The address is signed as part of the purpose, which ties the claim to this one
        // developer.
        const Claim claim = _claim(QStringLiteral("dev|") + address + QStringLiteral("|intrekken"));
        co_await api->devZet(claim.address, claim.ts, claim.signature, address, true);
    } catch (const std::exception &error) {
        if (self)
            report(displayText(error));
        co_return;
    }
    if (self)
        co_await _laad();
}

QCoro::Task<> DevTabState::_hernoem(Json entry)
{
    QPointer<DevTabState> self(this);
    if (!_prompt)
        co_return;
    const QString current = devTabField(entry, "naam").value_or(QString());
    const std::optional<QString> answer = co_await _prompt(QStringLiteral("New name"), current);
    if (!self || !answer)
        co_return;
    // The trimmed name is the one checked, signed and sent. Signing the raw answer instead would
    // make the claim differ from the request.
    const QString name = answer->trimmed();
    if (name.isEmpty())
        co_return;
    if (const std::optional<QString> refusal = nameRefusal(name)) {
        report(*refusal);
        co_return;
    }
    const QString address = devTabField(entry, "adres").value_or(QString());
    std::shared_ptr<ApiService> api = service();
    try {
        if (!api)
            throw Error(QStringLiteral("the server cannot be reached from here"));
        const Claim claim = _claim(QStringLiteral("dev|") + address + QStringLiteral("|") + name);
        co_await api->devZet(claim.address, claim.ts, claim.signature, address, false, name);
    } catch (const std::exception &error) {
        if (self)
            report(displayText(error));
        co_return;
    }
    if (self)
        co_await _laad();
}

QCoro::Task<> DevTabState::_blokkeer(QString id, bool blocked)
{
    QPointer<DevTabState> self(this);
    if (id.compare(ownAddress(), Qt::CaseInsensitive) == 0) {
        report(QStringLiteral("blocking yourself would lock you out of this screen"));
        co_return;
    }
    std::shared_ptr<ApiService> api = service();
    try {
        if (!api)
            throw Error(QStringLiteral("the server cannot be reached from here"));
        // Uses the same purpose as the device list in _laad; the device id is not part of the
        // signed text but goes along as an argument.
        const Claim claim = _claim(QStringLiteral("toestellen"));
        co_await api->toestelBlokkeer(claim.address, claim.ts, claim.signature, id, blocked);
    } catch (const std::exception &error) {
        if (self)
            report(displayText(error));
        co_return;
    }
    if (self)
        co_await _laad();
}

} // namespace qm
