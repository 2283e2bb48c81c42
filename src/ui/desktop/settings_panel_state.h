#pragma once
// The desktop SETTINGS panel's state: the server host, and the local voice agent's wake words,
// speaker and microphone. What it shows of the agent is read when the panel starts and on
// "↻ reload"; it never polls. A device pick is marked at once and put back when the agent does
// not take it.

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace qm {

class ApiService;
class OrvaneProvider;

class SettingsPanelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY changed)
    // Filled once, when the panel starts, with the notifier's host.
    Q_PROPERTY(QString hostText READ hostText NOTIFY changed)
    // Filled by each load: the agent's wake words joined by ", ".
    Q_PROPERTY(QString wakeText READ wakeText NOTIFY changed)
    // The wake-words field's own text. The view writes each edit here; a load fills it with the
    // agent's words only while it holds no edit that was not saved, so a load that ends while
    // the user types (the first one takes up to seven seconds without an agent) keeps what was
    // typed. Nothing is sent until SAVE.
    Q_PROPERTY(QString wakeField READ wakeField WRITE setWakeField NOTIFY wakeFieldChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    // The follow-up seconds as the agent sent them ("9" when it sent none).
    Q_PROPERTY(QString followupText READ followupText NOTIFY changed)
    // {i, name, api, selected} per device; empty with `outputsOffline` when there is no list.
    Q_PROPERTY(QVariantList outputs READ outputs NOTIFY changed)
    Q_PROPERTY(QVariantList inputs READ inputs NOTIFY changed)
    Q_PROPERTY(bool outputsOffline READ outputsOffline NOTIFY changed)
    Q_PROPERTY(bool inputsOffline READ inputsOffline NOTIFY changed)
    Q_PROPERTY(int loads READ loads NOTIFY changed)

public:
    using Json = nlohmann::ordered_json;

    explicit SettingsPanelState(QObject *parent = nullptr);
    SettingsPanelState(std::chrono::milliseconds speakerTestDelay, QObject *parent = nullptr);
    ~SettingsPanelState() override;

    QObject *root() const;
    void setRoot(QObject *root);
    const QString &hostText() const { return _hostText; }
    const QString &wakeText() const { return _wakeText; }
    const QString &wakeField() const { return _wakeField; }
    void setWakeField(const QString &text);
    // The field holds an edit that was not saved.
    bool wakeEdited() const { return _wakeEdited; }
    bool ready() const;
    QString followupText() const;
    double followupSeconds() const;
    QVariantList outputs() const { return devices("outputs", "cur_out"); }
    QVariantList inputs() const { return devices("inputs", "cur_in"); }
    bool outputsOffline() const { return outputs().isEmpty(); }
    bool inputsOffline() const { return inputs().isEmpty(); }
    int loads() const { return _loads; }
    const Json &audio() const { return _audio; }

    // An index read loosely: a number's whole part, a text parsed as a whole number, else 0.
    static int looseIndex(const Json &value);
    // The wake-words field's words: split at ",", trimmed, the empty ones dropped.
    static QStringList wakeWords(const QString &text);
    // An audio interface's name without "Windows ".
    static QString apiName(const QString &name);

    // Fills the host field and loads.
    Q_INVOKABLE void start();
    Q_INVOKABLE void load();
    QCoro::Task<void> _load();
    Q_INVOKABLE void saveHost(const QString &text);
    // Sends the words of `text` (the field's) to the agent; the field then holds what was saved.
    Q_INVOKABLE void saveWake(const QString &text);
    Q_INVOKABLE void pickOutput(int index);
    Q_INVOKABLE void pickInput(int index);
    Q_INVOKABLE void testVoice();

    static constexpr const char *speakerTest = "Speaker test. Can you hear me now, Mr. Ashby?";
    static constexpr const char *voiceTest = "ORVANE audio test, one two three.";

Q_SIGNALS:
    void changed();
    void wakeFieldChanged();

private:
    std::shared_ptr<ApiService> api() const;
    QVariantList devices(const char *list, const char *current) const;
    QCoro::Task<void> pick(const char *key, int index);

    std::chrono::milliseconds _speakerTestDelay{400};
    QPointer<OrvaneProvider> _root;
    QString _hostText;
    QString _wakeText;
    QString _wakeField;
    bool _wakeEdited = false;
    Json _voiceStatus = Json::object();
    Json _audio = Json::object();
    int _loads = 0;
};

} // namespace qm
