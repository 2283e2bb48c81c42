/*
 * Holds what a settings panel shows of a voice agent and sends the user's changes back through the
 * ApiService of its root. start() announces the host and then loads; a load fetches the voice
 * status and the audio state and stores both together, and the readers and device lists are worked
 * out from those two JSON values on demand. Picking a device changes the stored audio state at
 * once and undoes it if the agent refuses. The coroutines here may outlive the object, so they
 * check after each wait that it still exists.
 */
#include "settings_panel_state.h"

#include "app/orvane_provider.h"
#include "base/async.h"
#include "services/api_service.h"

#include <QTimer>

#include <cmath>
#include <limits>

namespace qm {

SettingsPanelState::SettingsPanelState(QObject *parent) : SettingsPanelState(std::chrono::milliseconds(400), parent) {}

SettingsPanelState::SettingsPanelState(std::chrono::milliseconds speakerTestDelay, QObject *parent)
    : QObject(parent), _speakerTestDelay(speakerTestDelay)
{
}

SettingsPanelState::~SettingsPanelState() = default;

QObject *SettingsPanelState::root() const
{
    return _root;
}

// Only an OrvaneProvider counts; an object of another type is stored as no root. Nothing is
// fetched here: start() or load() must follow to read from the new root.
void SettingsPanelState::setRoot(QObject *root)
{
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    if (provider == _root)
        return;
    _root = provider;
    emit changed();
}

std::shared_ptr<ApiService> SettingsPanelState::api() const
{
    return _root ? _root->api() : nullptr;
}

bool SettingsPanelState::ready() const
{
    // A missing key counts as not ready, and so does anything but a JSON true, such as the string
    // "true".
    const auto r = _voiceStatus.find("ready");
    return r != _voiceStatus.end() && *r == true;
}

QString SettingsPanelState::followupText() const
{
    const auto f = _voiceStatus.find("followup_sec");
    return f == _voiceStatus.end() || f->is_null() ? u"9"_qs : ApiService::jsonTekst(*f);
}

double SettingsPanelState::followupSeconds() const
{
    const auto f = _voiceStatus.find("followup_sec");
    return f != _voiceStatus.end() && f->is_number() ? f->get<double>() : 9.0;
}

// Takes an index in whatever JSON form it comes and falls back to 0: 2.9 gives 2 and "3" gives 3,
// while "2.5", true, null and numbers beyond int give 0.
int SettingsPanelState::looseIndex(const Json &value)
{
    if (value.is_number_integer()) {
        // Unsigned values are compared in their own type first, because 4294967297 cut straight to
        // int would pass for 1.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            return u <= std::uint64_t(std::numeric_limits<int>::max()) ? int(u) : 0;
        }
        const auto i = value.get<std::int64_t>();
        return i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max() ? int(i) : 0;
    }
    if (value.is_number_float()) {
        const double whole = std::trunc(value.get<double>());
        return std::isfinite(whole) && whole >= std::numeric_limits<int>::min() &&
                       whole <= std::numeric_limits<int>::max()
                   ? int(whole)
                   : 0;
    }
    if (value.is_string()) {
        bool ok = false;
        const int parsed = QString::fromStdString(value.get<std::string>()).toInt(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

QStringList SettingsPanelState::wakeWords(const QString &text)
{
    // Empty pieces are dropped, so " hey, ,ok" gives "hey" and "ok".
    QStringList words;
    for (const QString &piece : text.split(u','))
        if (const QString word = piece.trimmed(); !word.isEmpty())
            words.push_back(word);
    return words;
}

QString SettingsPanelState::apiName(const QString &name)
{
    return QString(name).remove(u"Windows "_qs);
}

namespace {

// The agent writes null where it has no value: a null member counts as absent.
bool present(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

} // namespace

QVariantList SettingsPanelState::devices(const char *list, const char *current) const
{
    QVariantList out;
    const auto l = _audio.find(list);
    if (l == _audio.end() || !l->is_array())
        return out;
    const auto c = _audio.find(current);
    // An absent current index counts as 0, as does a device without "i", so such a device is then
    // marked selected.
    const int chosen = c == _audio.end() ? 0 : looseIndex(*c);
    for (const Json &item : *l) {
        const Json device = item.is_object() ? item : Json::object();
        const int i = device.contains("i") ? looseIndex(device["i"]) : 0;
        const QString name = present(device, "name") ? ApiService::jsonTekst(device["name"]) : QString();
        const QString api = present(device, "api") ? ApiService::jsonTekst(device["api"]) : QString();
        out.push_back(QVariantMap{
            {u"i"_qs, i}, {u"name"_qs, name}, {u"api"_qs, apiName(api)}, {u"selected"_qs, i == chosen}});
    }
    return out;
}

void SettingsPanelState::start()
{
    _hostText = _root ? _root->host() : QString();
    emit changed();
    load();
}

void SettingsPanelState::load()
{
    startDetached(_load());
}

QCoro::Task<void> SettingsPanelState::_load()
{
    const std::shared_ptr<ApiService> service = api();
    if (!service)
        co_return;
    QPointer<SettingsPanelState> self(this);
    Json status = co_await service->agentVoiceStatus();
    if (!self)
        co_return;
    Json audio = co_await service->agentAudio();
    if (!self)
        co_return;
    if (!status.is_object())
        status = Json::object();
    if (!audio.is_object())
        audio = Json::object();
    QString wake;
    if (const auto w = status.find("wake_words"); w != status.end() && !w->is_null()) {
        // A value that is not a list fails the load here: nothing of it is shown.
        if (!w->is_array())
            co_return;
        QStringList words;
        for (const Json &word : *w)
            if (!word.is_null())
                words.push_back(ApiService::jsonTekst(word));
        wake = words.join(u", "_qs);
    }
    // Stored only after both answers are in and the wake words have passed, so a load that ends
    // early leaves the earlier state whole.
    _voiceStatus = std::move(status);
    _audio = std::move(audio);
    _wakeText = wake;
    ++_loads;
    emit changed();
    // Words typed but not yet saved stay in the field; saveWake() clears the mark that guards
    // them.
    if (!_wakeEdited && _wakeField != wake) {
        _wakeField = wake;
        emit wakeFieldChanged();
    }
}

void SettingsPanelState::setWakeField(const QString &text)
{
    if (text == _wakeField)
        return;
    _wakeField = text;
    _wakeEdited = true;
    emit wakeFieldChanged();
}

void SettingsPanelState::saveHost(const QString &text)
{
    if (_root)
        startDetached(_root->setHost(text.trimmed()));
}

void SettingsPanelState::saveWake(const QString &text)
{
    if (text != _wakeField) {
        _wakeField = text;
        emit wakeFieldChanged();
    }
    // From here on the next load may put the agent's own list back into the field.
    _wakeEdited = false;
    if (const std::shared_ptr<ApiService> service = api())
        startDetached(service->agentSetVoiceConfig(wakeWords(text), followupSeconds()));
}

QCoro::Task<void> SettingsPanelState::pick(const char *key, int index)
{
    const std::shared_ptr<ApiService> service = api();
    if (!service)
        co_return;
    const char *current = std::string_view(key) == "output" ? "cur_out" : "cur_in";
    const auto before = _audio.find(current);
    const Json previous = before == _audio.end() ? Json() : *before;
    // The mark moves before the agent answers, and `previous` keeps what to go back to, with null
    // standing for no entry.
    _audio[current] = index;
    emit changed();
    QPointer<SettingsPanelState> self(this);
    const std::optional<int> input = std::string_view(key) == "input" ? std::optional<int>(index) : std::nullopt;
    const std::optional<int> output = std::string_view(key) == "output" ? std::optional<int>(index) : std::nullopt;
    const Json answer = co_await service->agentSetAudio(input, output);
    if (!self)
        co_return;
    // Anything but an object with "ok" true counts as a refusal. If 3 is refused after 5 was
    // picked, the stored index is 5 and stays.
    const bool taken = answer.is_object() && answer.contains("ok") && answer["ok"] == true;
    // The agent did not take it: the mark goes back to what was current, unless another pick came.
    if (!taken && _audio.contains(current) && _audio[current] == index) {
        if (previous.is_null())
            _audio.erase(current);
        else
            _audio[current] = previous;
        emit changed();
    }
}

void SettingsPanelState::pickOutput(int index)
{
    startDetached(pick("output", index));
    QPointer<SettingsPanelState> self(this);
    // The delay runs from the pick, not from the agent's answer, and the timer is bound to this
    // object, so it does not fire once the object is gone. The service is looked up when it fires,
    // as the root may have changed by then.
    QTimer::singleShot(_speakerTestDelay, this, [this] {
        if (const std::shared_ptr<ApiService> service = api())
            startDetached(service->agentSpeak(QString::fromLatin1(speakerTest)));
    });
}

void SettingsPanelState::pickInput(int index)
{
    startDetached(pick("input", index));
}

void SettingsPanelState::testVoice()
{
    if (const std::shared_ptr<ApiService> service = api())
        startDetached(service->agentSpeak(QString::fromLatin1(voiceTest)));
}

} // namespace qm
