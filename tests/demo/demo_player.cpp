// The player: a small library that the demo's acceptance test preloads (LD_PRELOAD) into the
// application program itself, so that the program runs as a user starts it (its own main, its own
// settings) while the player plays a new user in its window. It finds everything by objectName, as
// the screen tests do, and uses only Qt: clicks and key presses go to the window, texts are read
// from the items, the wallet panel's model is asked for what a user would copy (the address).
//
// It acts only when DEMO_PLAYER_ROLE is set, in a program with a Qt Quick window:
//   payee  creates a wallet, waits for its first coins, prints its address
//          ("player: address <qmk1...>"), then waits until its balance reads DEMO_PLAYER_EXPECT;
//   payer  creates a wallet, waits for its first coins, turns on THROUGH TOR ONLY on the SAFETY
//          tab, waits for the file DEMO_PLAYER_PAY_TO to hold an address and sends it 1 QUEN.
// Then both go to CHAT. The payee prints its chat id ("player: chat id <qmkid1...>"); the payer
// waits for the file DEMO_PLAYER_CHAT_TO to hold it, adds it as a contact and writes to it; the
// payee opens the conversation that arrives and answers; the payer sees the answer. Then the
// PRIVATE tab: the payer puts 2 QUEN into the pool and pays the payee's chat id 0.25 QUEN from it
// ("player: private: paid ..."); the payee turns on THROUGH TOR ONLY as well and scans until it
// finds that note ("player: private note 0.25 QUEN"). Last, each waits for its status bar to say
// ONLINE and its top bar to show the chain's height ("player: block <n>, validators <v>").
// Every step prints "player: <what>" on stdout; a step that does not come about within its limit
// prints "player: FAIL <what>" with the window's texts, saves a picture and ends the program with
// code 5. Pictures go to DEMO_PLAYER_SHOTS as demo_<role>_<step>.png.
//
// The roles "exit-signal" and "exit-window" play the application's own end instead: they type a
// new wallet's password, wait for the file DEMO_PLAYER_GO, press CREATE WALLET, and (exit-window)
// close the window 2 s later; the test ends the other with SIGTERM. "exit-import" makes a wallet,
// imports a private key from the accounts sheet and, as it presses the prompt's button, sends
// its own program SIGTERM while the key is being sealed into the vault.
//
// The role "instance" waits for the window to be usable, gives the keyboard's focus to another
// window of the program ("player: focus elsewhere"), and says "player: window came forward" once
// the application's window has it again (a second start on the same settings asks for that).

#include "../support/foreign_items.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "player: %s\n", qPrintable(line));
    std::fflush(stdout);
}

QQuickWindow *theWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick->isVisible())
            return quick;
    }
    return nullptr;
}

// Shown: visible all the way up and at least partly inside the window.
bool onScreen(QQuickItem *item)
{
    if (!item || !item->isVisible() || !item->window() || item->width() <= 0 || item->height() <= 0)
        return false;
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (up->opacity() <= 0)
            return false;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return box.intersects(QRectF(0, 0, item->window()->width(), item->window()->height()));
}

void collect(QQuickItem *item, const QString &name, std::vector<QQuickItem *> &found)
{
    if (qm::test::isForeignItem(item))
        return;
    if (item->objectName() == name)
        found.push_back(item);
    for (QQuickItem *child : item->childItems())
        collect(child, name, found);
}

// The item of that name that is shown, else the first visible one, else none. A screen that is
// fading out keeps its items for a moment: the shown one is the one a user would touch.
QQuickItem *find(const QString &name)
{
    QQuickWindow *window = theWindow();
    if (!window)
        return nullptr;
    std::vector<QQuickItem *> found;
    collect(window->contentItem(), name, found);
    QQuickItem *visible = nullptr;
    for (QQuickItem *item : found) {
        if (onScreen(item))
            return item;
        if (!visible && item->isVisible())
            visible = item;
    }
    return visible;
}

bool shows(const QString &name)
{
    return onScreen(find(name));
}

QString text(const QString &name)
{
    QQuickItem *item = find(name);
    return item ? item->property("text").toString() : QString();
}

// The nearest scrolling list around an item.
QQuickItem *scrollerOf(QQuickItem *item)
{
    for (QQuickItem *up = item ? item->parentItem() : nullptr; up; up = up->parentItem())
        if (up->inherits("QQuickFlickable"))
            return up;
    return nullptr;
}

// Scrolls an item's list so that the item stands in the window, as a user's swipe would.
void scrollIntoView(QQuickItem *item)
{
    QQuickItem *scroller = scrollerOf(item);
    if (!scroller)
        return;
    const QRectF box = item->mapRectToItem(scroller, QRectF(0, 0, item->width(), item->height()));
    if (box.top() >= 0 && box.bottom() <= scroller->height())
        return;
    const qreal most = std::max<qreal>(0, scroller->property("contentHeight").toReal() - scroller->height());
    const qreal y = scroller->property("contentY").toReal() + box.top() - 40;
    scroller->setProperty("contentY", std::clamp<qreal>(y, 0, most));
}

// A left click in the middle of the item, scrolled into view first.
bool click(const QString &name)
{
    QQuickItem *item = find(name);
    if (!item || !item->isVisible())
        return false;
    scrollIntoView(item);
    if (!onScreen(item))
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

// Types into the field of that name: a click in its box (the wallet's fields take a press
// anywhere in it), then the text key by key. Keys go to the active window only, as a user's do:
// the window is activated first, and a field that already holds the text is left alone.
bool typeInto(const QString &field, const QString &typed, const QString &box = {})
{
    QQuickWindow *window = theWindow();
    QQuickItem *item = find(field);
    if (!window || !item)
        return false;
    if (item->property("text").toString() == typed)
        return true;
    if (!window->isActive()) {
        window->requestActivate();
        return false;
    }
    if (!click(box.isEmpty() ? field + QStringLiteral("Box") : box))
        return false;
    for (const QChar c : typed)
        QTest::keyClick(window, c.toLatin1());
    return item->property("text").toString() == typed;
}

// No screen is on its way in or out (a section, the wallet's tab body).
bool settled()
{
    return !find(QStringLiteral("sectionHostLeaving")) && !find(QStringLiteral("walletBodyLeaving"));
}

// The model of the wallet panel that is shown (the WALLET section's, else the gate's).
QObject *walletModel()
{
    QQuickItem *panel = find(QStringLiteral("walletPanelScreen"));
    if (!onScreen(panel))
        panel = find(QStringLiteral("walletGate"));
    return panel ? panel->property("model").value<QObject *>() : nullptr;
}

// True once the file that the variable `name` names holds a text, which goes into `into`: the
// test hands the other window's address and chat id over this way.
bool handedOver(const char *name, QString &into)
{
    QFile file(qEnvironmentVariable(name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    into = QString::fromUtf8(file.readAll()).trimmed();
    return !into.isEmpty();
}

// The chat screen's model, while the CHAT section is shown.
QObject *chatModel()
{
    QQuickItem *chat = find(QStringLiteral("chatSection"));
    return onScreen(chat) ? chat->property("model").value<QObject *>() : nullptr;
}

// A shown row of the open conversation reads `wanted`.
bool messageShown(const QString &wanted)
{
    for (int i = 0; i < 50; ++i) {
        QQuickItem *row = find(QStringLiteral("messageRow%1Text").arg(i));
        if (!row)
            return false;
        if (onScreen(row) && row->property("text").toString() == wanted)
            return true;
    }
    return false;
}

// Every shown text of the window, for a failure's report.
void shownTexts(QQuickItem *item, QStringList &texts)
{
    if (!onScreen(item))
        return;
    const QString shown = item->property("text").toString();
    if (!shown.isEmpty() && !item->objectName().isEmpty())
        texts << item->objectName() + QStringLiteral("=") + shown;
    for (QQuickItem *child : item->childItems())
        shownTexts(child, texts);
}

class Player : public QObject {
public:
    explicit Player(QString role) : _role(std::move(role)), _shots(qEnvironmentVariable("DEMO_PLAYER_SHOTS"))
    {
        if (!_shots.isEmpty())
            QDir().mkpath(_shots);
        script();
        _tick.setInterval(50);
        connect(&_tick, &QTimer::timeout, this, [this] { step(); });
        _tick.start();
        _clock.start();
    }

private:
    struct Step {
        QString what;
        std::function<bool()> done;   // true once the step has come about (it may act on the way)
        int limitMs;
    };

    void then(const QString &what, std::function<bool()> done, int limitMs = 60000)
    {
        _steps.push_back({what, std::move(done), limitMs});
    }

    void screenshot(const QString &step)
    {
        QQuickWindow *window = theWindow();
        if (_shots.isEmpty() || !window)
            return;
        const QString path = _shots + QStringLiteral("/demo_%1_%2.png").arg(_role, step);
        // With what the status bar says of the server, so that a run can be followed from its log.
        if (window->grabWindow().save(path))
            say(QStringLiteral("screenshot %1 (%2)").arg(path, text(QStringLiteral("statusOnline"))));
    }

    // True once the wallet tab with this caption shows `item`; until then its tab is clicked.
    bool showWalletTab(const QString &caption, const QString &item)
    {
        if (shows(item))
            return true;
        for (int i = 0; i < 8; ++i)
            if (text(QStringLiteral("walletTabText%1").arg(i)) == caption)
                click(QStringLiteral("walletTab%1").arg(i));
        return false;
    }

    QString balance() const { return text(QStringLiteral("headerBalance")); }

    // True once the balance reads as `wanted` says. The wallet reads its balance when its section
    // opens, so until then the player leaves for CHAT and comes back, whenever the wallet is not
    // busy and at most every two seconds, as a user waiting for coins would.
    bool balanceReaches(const std::function<bool(const QString &)> &wanted)
    {
        const bool inWallet = shows(QStringLiteral("walletPanelScreen"));
        if (inWallet && wanted(balance()) && settled())
            return true;
        if (!inWallet) {
            if (settled())
                click(QStringLiteral("navSlot1"));
            return false;
        }
        QObject *model = walletModel();
        if (model && !model->property("busy").toBool() && settled()
            && (!_pressed.isValid() || _pressed.elapsed() > 2000) && click(QStringLiteral("navSlot0")))
            _pressed.start();
        return false;
    }

    // The roles that end the program while a new wallet's write waits for the settings file
    // (the test holds its lock): "exit-signal" leaves the end to the test's SIGTERM, "exit-window"
    // closes the window itself 2 s after CREATE WALLET.
    void exitScript()
    {
        const QString password = QStringLiteral("exit password");
        then(QStringLiteral("ready to create"), [=, this] {
            if (!shows(QStringLiteral("createButton")) || !settled())
                return false;
            if (!typeInto(QStringLiteral("createPassword"), password)
                || !typeInto(QStringLiteral("createPasswordAgain"), password))
                return false;
            screenshot(QStringLiteral("exit_1_ready"));
            return true;
        });
        then(QStringLiteral("create pressed"), [this] {
            QString go;
            return handedOver("DEMO_PLAYER_GO", go) && click(QStringLiteral("createButton"));
        });
        if (_role == QLatin1String("exit-window")) {
            then(QStringLiteral("window closed"), [this] {
                if (_stepClock.elapsed() < 2000)
                    return false;
                screenshot(QStringLiteral("exit_2_closing"));
                return click(QStringLiteral("closeButton"));
            });
        }
    }

    // "exit-import": the program ends while an imported key is sealed into the vault.
    void importExitScript()
    {
        const QString password = QStringLiteral("exit password");
        then(QStringLiteral("wallet created"), [=, this] {
            return shows(QStringLiteral("createButton")) && settled() && typeInto(QStringLiteral("createPassword"), password)
                   && typeInto(QStringLiteral("createPasswordAgain"), password) && click(QStringLiteral("createButton"));
        });
        then(QStringLiteral("phrase shown"), [] {
            return shows(QStringLiteral("writtenDownButton")) && settled() && click(QStringLiteral("writtenDownButton"));
        });
        then(QStringLiteral("the accounts sheet"), [] {
            if (shows(QStringLiteral("importKeyButton")))
                return true;
            if (!shows(QStringLiteral("walletPanelScreen")))
                click(QStringLiteral("navSlot1"));
            else if (settled())
                click(QStringLiteral("headerAccountArea"));
            return false;
        });
        then(QStringLiteral("key asked"), [this] {
            if (shows(QStringLiteral("promptField")))
                return true;
            // Pressed once, and again only if no prompt came.
            if ((!_pressed.isValid() || _pressed.elapsed() > 2000) && click(QStringLiteral("importKeyButton")))
                _pressed.start();
            return false;
        });
        then(QStringLiteral("key typed"), [] {
            return typeInto(QStringLiteral("promptField"),
                            QStringLiteral("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"));
        });
        then(QStringLiteral("import pressed"), [this] {
            screenshot(QStringLiteral("exit_import"));
            if (!click(QStringLiteral("promptSave")))
                return false;
            // The key is being sealed now: the end comes before it is written.
            ::raise(SIGTERM);
            return true;
        });
    }

    void instanceScript()
    {
        then(QStringLiteral("window usable"), [] { return shows(QStringLiteral("createButton")) && settled(); });
        then(QStringLiteral("focus elsewhere"), [this] {
            if (!_elsewhere) {
                _elsewhere = std::make_unique<QWindow>();
                _elsewhere->setGeometry(0, 0, 120, 120);
                _elsewhere->show();
            }
            if (QGuiApplication::focusWindow() == _elsewhere.get())
                return true;
            _elsewhere->requestActivate();
            return false;
        });
        then(QStringLiteral("window came forward"), [] { return theWindow() && QGuiApplication::focusWindow() == theWindow(); },
             120000);
    }

    void script()
    {
        if (_role == QLatin1String("exit-import")) {
            importExitScript();
            return;
        }
        if (_role.startsWith(QLatin1String("exit-"))) {
            exitScript();
            return;
        }
        if (_role == QLatin1String("instance")) {
            instanceScript();
            return;
        }
        const QString password = QStringLiteral("demo password");
        then(QStringLiteral("window usable"), [this] {
            if (!shows(QStringLiteral("createButton")) || !settled())
                return false;
            say(QStringLiteral("window usable after %1 ms of the player").arg(_clock.elapsed()));
            screenshot(QStringLiteral("1_gate"));
            return true;
        });
        then(QStringLiteral("wallet created"), [=, this] {
            return typeInto(QStringLiteral("createPassword"), password)
                   && typeInto(QStringLiteral("createPasswordAgain"), password) && click(QStringLiteral("createButton"));
        });
        then(QStringLiteral("phrase shown"), [this] {
            if (!shows(QStringLiteral("writtenDownButton")) || !settled())
                return false;
            screenshot(QStringLiteral("2_phrase"));
            return click(QStringLiteral("writtenDownButton"));
        });
        then(QStringLiteral("shell open"), [] { return shows(QStringLiteral("bottomNav")); });
        then(QStringLiteral("WALLET section"), [] {
            if (shows(QStringLiteral("walletPanelScreen")) && shows(QStringLiteral("headerBalance")))
                return true;
            click(QStringLiteral("navSlot1"));
            return false;
        });
        then(QStringLiteral("the first coins"), [this] {
            if (!balanceReaches([](const QString &shown) { return shown == QStringLiteral("100.0000"); }))
                return false;
            say(QStringLiteral("balance %1").arg(balance()));
            screenshot(QStringLiteral("3_first_coins"));
            return true;
        }, 120000);

        if (_role == QLatin1String("payee")) {
            then(QStringLiteral("address"), [] {
                QObject *model = walletModel();
                const QString address = model ? model->property("readableAddress").toString() : QString();
                if (!address.startsWith(QStringLiteral("qmk1")))
                    return false;
                say(QStringLiteral("address %1").arg(address));
                return true;
            });
            const QString expected = qEnvironmentVariable("DEMO_PLAYER_EXPECT", QStringLiteral("101.0000"));
            then(QStringLiteral("the payment seen"), [=, this] {
                if (!balanceReaches([&](const QString &shown) { return shown == expected; }))
                    return false;
                say(QStringLiteral("balance %1").arg(balance()));
                screenshot(QStringLiteral("6_paid"));
                return true;
            }, 180000);
        } else {
            torOnly(QStringLiteral("4_tor_only"));
            then(QStringLiteral("the payee's address"), [this] { return handedOver("DEMO_PLAYER_PAY_TO", _payTo); }, 180000);
            then(QStringLiteral("SEND tab"), [this] { return showWalletTab(QStringLiteral("SEND"), QStringLiteral("signAndSend")); });
            then(QStringLiteral("sent"), [this] {
                QObject *model = walletModel();
                if (!model || (!_sendClicked && !showWalletTab(QStringLiteral("SEND"), QStringLiteral("signAndSend"))))
                    return false;
                const QString status = model->property("status").toString();
                if (_sendClicked && !model->property("busy").toBool() && !status.isEmpty() && settled()) {
                    say(QStringLiteral("send: %1").arg(status));
                    screenshot(QStringLiteral("5_sent"));
                    return status.startsWith(QStringLiteral("sent — 0x")) || fail(QStringLiteral("sent"));
                }
                if (!_sendClicked) {
                    if (!typeInto(QStringLiteral("sendTo"), _payTo) || !typeInto(QStringLiteral("sendAmount"), QStringLiteral("1")))
                        return false;
                    _sendClicked = click(QStringLiteral("signAndSend"));
                }
                return false;
            }, 120000);
            then(QStringLiteral("the balance less the payment"), [this] {
                if (!balanceReaches([](const QString &shown) { return !shown.isEmpty() && shown.toDouble() < 100.0; }))
                    return false;
                const QString now = balance();
                say(QStringLiteral("balance %1").arg(now));
                screenshot(QStringLiteral("6_after"));
                return true;
            }, 120000);
        }
        chatScript();
        privateScript();
        // The server answers the window: its status bar says so once its poll has reached it.
        then(QStringLiteral("online"), [] { return text(QStringLiteral("statusOnline")) == QStringLiteral("ONLINE"); },
             120000);
        // Through Tor only, the top bar reads the chain from the relay over Tor.
        then(QStringLiteral("the chain's height"), [this] {
            bool number = false;
            const int height = text(QStringLiteral("factBlockValue")).toInt(&number);
            if (!number || height <= 0)
                return false;
            say(QStringLiteral("block %1, validators %2").arg(height).arg(text(QStringLiteral("factValidatorsValue"))));
            screenshot(QStringLiteral("14_done"));
            return true;
        }, 120000);
        then(QStringLiteral("done"), [] { return true; });
    }

    // One chat message each way: the payer writes first, the payee answers.
    void chatScript()
    {
        const QString first = QStringLiteral("hello from window one");
        const QString answer = QStringLiteral("hello back from window two");
        then(QStringLiteral("CHAT section"), [this] {
            QObject *model = chatModel();
            if (model && model->property("hasMe").toBool() && settled()) {
                say(QStringLiteral("chat id %1").arg(model->property("myId").toString()));
                return true;
            }
            if (!model && settled())
                click(QStringLiteral("navSlot0"));
            return false;
        });
        if (_role == QLatin1String("payer")) {
            then(QStringLiteral("the payee's chat id"), [this] { return handedOver("DEMO_PLAYER_CHAT_TO", _chatTo); }, 180000);
            then(QStringLiteral("contact added"), [this] {
                QObject *model = chatModel();
                if (!model)
                    return false;
                for (const QVariant &row : model->property("contactRows").toList())
                    if (row.toMap().value(QStringLiteral("id")).toString() == _chatTo && settled())
                        return true;
                // CONTACTS, its form, and SCAN THEIRS, each pressed until it shows.
                if (model->property("section").toInt() != 1) {
                    click(QStringLiteral("chatTab1"));
                    return false;
                }
                if (!model->property("contactFormOpen").toBool()) {
                    if (!click(QStringLiteral("noContactsAction")))
                        click(QStringLiteral("addSomeone"));
                    return false;
                }
                if (!shows(QStringLiteral("contactIdField"))) {
                    click(QStringLiteral("addContactTheirs"));
                    return false;
                }
                if (!typeInto(QStringLiteral("contactIdField"), _chatTo)
                    || !typeInto(QStringLiteral("contactNameField"), QStringLiteral("window two")))
                    return false;
                if (!_contactShot) {
                    screenshot(QStringLiteral("7_contact"));
                    _contactShot = true;
                }
                click(QStringLiteral("addContactAdd"));
                return false;
            });
            then(QStringLiteral("conversation open"), [this] {
                QObject *model = chatModel();
                if (model && model->property("openId").toString() == _chatTo && shows(QStringLiteral("composerField"))
                    && settled())
                    return true;
                click(QStringLiteral("contactRow0"));
                return false;
            });
            then(QStringLiteral("message sent"), [=, this] { return sendChat(first); }, 120000);
            then(QStringLiteral("the answer"), [=, this] {
                if (!messageShown(answer))
                    return false;
                screenshot(QStringLiteral("10_chat_answer"));
                return true;
            }, 180000);
        } else {
            then(QStringLiteral("the message"), [=, this] {
                QObject *model = chatModel();
                if (!model)
                    return false;
                if (!model->property("openId").toString().isEmpty()) {
                    if (!messageShown(first) || !settled())
                        return false;
                    screenshot(QStringLiteral("9_chat_received"));
                    return true;
                }
                if (!model->property("conversationRows").toList().isEmpty())
                    click(QStringLiteral("conversationRow0"));
                return false;
            }, 180000);
            then(QStringLiteral("answered"), [=, this] { return sendChat(answer); }, 120000);
        }
    }

    // Types `message` into the open conversation's composer and sends it; true once it is shown
    // as sent and the screen is quiet.
    bool sendChat(const QString &message)
    {
        QObject *model = chatModel();
        if (!model)
            return false;
        if (_chatSent) {
            if (model->property("sending").toBool() || !messageShown(message) || !settled())
                return false;
            const QString status = model->property("status").toString();
            if (!status.isEmpty())
                return fail(QStringLiteral("the chat send (status: %1)").arg(status));
            screenshot(_role == QLatin1String("payer") ? QStringLiteral("8_chat_sent") : QStringLiteral("10_chat_answered"));
            _chatSent = false;
            return true;
        }
        if (!typeInto(QStringLiteral("composerField"), message, QStringLiteral("composerField")))
            return false;
        _chatSent = click(QStringLiteral("composerSend"));
        return false;
    }

    // SAFETY, THROUGH TOR ONLY switched on by a touch of its switch; `shot` names its picture.
    void torOnly(const QString &shot)
    {
        then(QStringLiteral("SAFETY tab"), [this] {
            if (!shows(QStringLiteral("walletPanelScreen"))) {
                if (settled())
                    click(QStringLiteral("navSlot1"));
                return false;
            }
            return showWalletTab(QStringLiteral("SAFETY"), QStringLiteral("torOnlySwitch"));
        });
        then(QStringLiteral("through Tor only"), [this, shot] {
            // The row of tabs grows a PRIVATE tab once the onion answers: SAFETY moves along
            // the row, and stays the tab shown.
            QObject *model = walletModel();
            if (!model || !showWalletTab(QStringLiteral("SAFETY"), QStringLiteral("torOnlySwitch")))
                return false;
            if (model->property("torOnly").toBool()
                && text(QStringLiteral("torOnlyLabel")) == QStringLiteral("THROUGH TOR ONLY")
                && !model->property("busy").toBool() && settled()) {
                if (!_switched)
                    return fail(QStringLiteral("through Tor only (it was on before the switch was touched)"));
                screenshot(shot);
                return true;
            }
            if (!_switched && !model->property("busy").toBool())
                _switched = click(QStringLiteral("torOnlySwitch"));
            return false;
        });
    }

    // A private payment: the payer puts 2 QUEN into the pool on the PRIVATE tab and pays the
    // payee's chat id 0.25 QUEN from it; the payee, through Tor only as well, finds that note.
    void privateScript()
    {
        const QString paid = QStringLiteral("0.25");
        if (_role == QLatin1String("payer")) {
            then(QStringLiteral("PRIVATE tab"), [this] {
                if (!shows(QStringLiteral("walletPanelScreen"))) {
                    if (settled())
                        click(QStringLiteral("navSlot1"));
                    return false;
                }
                return showWalletTab(QStringLiteral("PRIVATE"), QStringLiteral("putInButton"));
            });
            then(QStringLiteral("put in"), [this] {
                return poolStep(QStringLiteral("putInButton"), {QStringLiteral("2")}, QStringLiteral("put 2 QUEN in"),
                                QStringLiteral("11_put_in"));
            }, 180000);
            then(QStringLiteral("paid privately"), [=, this] {
                return poolStep(QStringLiteral("payButton"), {_chatTo, paid},
                                QStringLiteral("paid ") + paid + QStringLiteral(" QUEN from the pool"),
                                QStringLiteral("12_paid_privately"));
            }, 180000);
        } else {
            torOnly(QStringLiteral("11_tor_only"));
            then(QStringLiteral("PRIVATE tab"), [this] {
                // The tab comes once a balance has come over the onion: the wallet reads it
                // when its section opens, so until then the player leaves and comes back.
                if (shows(QStringLiteral("walletPanelScreen"))
                    && showWalletTab(QStringLiteral("PRIVATE"), QStringLiteral("poolTab")))
                    return true;
                return balanceReaches([](const QString &) { return false; });
            });
            then(QStringLiteral("the private note"), [=, this] {
                // Scans again whenever the last scan has ended, at most every five seconds.
                QObject *model = walletModel();
                if (!model || !showWalletTab(QStringLiteral("PRIVATE"), QStringLiteral("poolTab")))
                    return false;
                if (text(QStringLiteral("noteAmount0")) == paid + QStringLiteral(" QUEN") && settled()) {
                    say(QStringLiteral("private note %1").arg(text(QStringLiteral("noteAmount0"))));
                    scrollIntoView(find(QStringLiteral("notesHeading")));
                    screenshot(QStringLiteral("13_private_note"));
                    return true;
                }
                QQuickItem *find = ::find(QStringLiteral("findNotesButton"));
                if (!model->property("busy").toBool() && find && find->property("enabled").toBool()
                    && (!_pressed.isValid() || _pressed.elapsed() > 5000) && click(QStringLiteral("findNotesButton")))
                    _pressed.start();
                return false;
            }, 240000);
        }
    }

    // Presses a button of the PRIVATE tab, answers its prompts in turn, and is true once the
    // wallet's status begins with `expected` and nothing is busy.
    bool poolStep(const QString &button, const QStringList &answers, const QString &expected, const QString &shot)
    {
        QObject *model = walletModel();
        if (!model)
            return false;
        const QString status = model->property("status").toString();
        // The step has ended once its status shows and the scan it starts afterwards has too.
        QQuickItem *tab = find(QStringLiteral("poolTab"));
        QObject *pool = tab ? tab->property("model").value<QObject *>() : nullptr;
        const bool quiet = !model->property("busy").toBool() && pool && !pool->property("scanning").toBool() && settled();
        if (_poolPressed && _poolAnswered >= answers.size() && quiet && !model->property("promptOpen").toBool()
            && status != _poolBefore) {
            if (!status.startsWith(expected))
                return fail(QStringLiteral("%1 (status: %2)").arg(expected, status));
            say(QStringLiteral("private: %1").arg(status));
            scrollIntoView(find(QStringLiteral("poolStatus")));
            screenshot(shot);
            _poolPressed = false;
            _poolAnswered = 0;
            return true;
        }
        if (!_poolPressed) {
            _poolBefore = status;
            QQuickItem *pressed = find(button);
            if (quiet && pressed && pressed->property("enabled").toBool())
                _poolPressed = click(button);
            return false;
        }
        if (_poolAnswered < answers.size() && model->property("promptOpen").toBool() && shows(QStringLiteral("promptField"))) {
            if (typeInto(QStringLiteral("promptField"), answers[_poolAnswered]) && click(QStringLiteral("promptSave")))
                ++_poolAnswered;
        }
        return false;
    }

    // Once the script is done, every change of the shown section is printed ("player: section
    // WALLET"), so that clicks from outside (a user, xdotool) can be followed.
    void watchSections()
    {
        connect(&_watch, &QTimer::timeout, this, [this] {
            static const std::pair<const char *, const char *> sections[] = {
                {"chatSection", "CHAT"}, {"walletPanelScreen", "WALLET"}, {"worldSection", "WORLD"},
                {"marketSection", "MARKET"}, {"appsSection", "APPS"}};
            QString shown;
            for (const auto &[name, label] : sections)
                if (shows(QString::fromLatin1(name)) && settled())
                    shown = QString::fromLatin1(label);
            if (!shown.isEmpty() && shown != _section) {
                _section = shown;
                say(QStringLiteral("section %1").arg(shown));
            }
        });
        _watch.start(200);
    }

    bool fail(const QString &what)
    {
        QStringList texts;
        if (QQuickWindow *window = theWindow())
            shownTexts(window->contentItem(), texts);
        screenshot(QStringLiteral("failed"));
        say(QStringLiteral("FAIL %1 (after %2 s) shows: %3").arg(what).arg(_stepClock.elapsed() / 1000).arg(texts.join(u'|')));
        _tick.stop();
        QCoreApplication::exit(5);
        return false;
    }

    void step()
    {
        if (_at >= _steps.size())
            return;
        if (!_stepClock.isValid())
            _stepClock.start();
        Step &current = _steps[_at];
        if (current.done()) {
            if (!_tick.isActive())
                return;   // failed inside
            say(current.what);
            ++_at;
            _stepClock.invalidate();
            if (_at == _steps.size()) {
                _tick.stop();
                watchSections();
            }
            return;
        }
        if (_tick.isActive() && _stepClock.elapsed() > current.limitMs)
            fail(current.what);
    }

    QString _role;
    QString _shots;
    QString _payTo;
    QString _chatTo;
    bool _contactShot = false;
    bool _poolPressed = false;
    qsizetype _poolAnswered = 0;
    QString _poolBefore;   // the status when the step's button was pressed
    bool _chatSent = false;
    bool _switched = false;
    bool _sendClicked = false;
    std::vector<Step> _steps;
    std::size_t _at = 0;
    QTimer _tick;
    QElapsedTimer _clock;
    QElapsedTimer _stepClock;
    QElapsedTimer _pressed;
    QTimer _watch;
    QString _section;
    std::unique_ptr<QWindow> _elsewhere;
};

void startPlayer()
{
    // The preload is for the application program alone: the processes it starts (Qt WebEngine's
    // helpers, a sanitizer build's symbolizer) cannot load a player built with the sanitizers.
    // The sanitizers start their symbolizer with the environment the program began with, not the
    // current one: the preload's text, which both share, is emptied too.
    if (char *preload = std::getenv("LD_PRELOAD"))
        *preload = '\0';
    qunsetenv("LD_PRELOAD");
    const QString role = qEnvironmentVariable("DEMO_PLAYER_ROLE");
    if (role.isEmpty())
        return;
    // The web view's helper processes inherit the environment (and the preload): they play nothing.
    qunsetenv("DEMO_PLAYER_ROLE");
    // Made once the event loop runs, in a program with a window; it goes with the application object.
    QTimer::singleShot(0, QCoreApplication::instance(), [role] {
        if (!QCoreApplication::instance()->inherits("QGuiApplication"))
            return;
        auto *player = new Player(role);
        player->setParent(QCoreApplication::instance());
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startPlayer)
