// The DEV tab against the REST server double: the three lists with a claim per request (each
// recovers to the account, with its purpose), the rows (revoked developers, short ids, the last 8
// links newest first), clearing, revoking, renaming (names that would read as another claim are
// refused before signing) and blocking, the local refusals for the own address, failures kept as
// one status line with the lists of the last good load; the tab on screen with its screenshot.

#include "wallet_panel_screen_fixture.h"

#include "claim_signer.h"

#include "dev_tab_state.h"

#include "app/dev_gate.h"
#include "crypto/keccak.h"
#include "crypto/wallet_key.h"
#include "wallet/wallet.h"
#include "wait.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <deque>

namespace qm {
namespace {

using test::await;
using test::claimSigner;
using test::TestAnswer;

// Drives a DevTabState directly, in each test but the last, and judges it by three traces: the
// requests the server double recorded, the prompts it raised and the status lines it gave. makeTab
// wires the last two: a prompt takes the next entry of `answers` and hands it back through this
// coroutine, and each status text goes into `statuses`. Those tests call startPanel and openWallet
// before makeTab, then note the length of the request log, run an action and look only at requests
// added since. The last test goes through the panel itself and reads the items on the scene.
QCoro::Task<std::optional<QString>> devTestAnswer(std::optional<QString> answer)
{
    co_return answer;
}

// Puts the REST double's paths back to their usual answers when the test ends.
struct RestoreDevAnswers {
    // Held by reference, so the server has to outlive this guard. As a member of the fixture it
    // goes before the base class's members do.
    test::RestTestServer &server;
    // A destructor, so that it also runs when a failed ASSERT leaves a test early.
    ~RestoreDevAnswers()
    {
        const auto documents = test::RestTestServer::defaultDocuments();
        // Each path that a test here sets must be listed, or its answer is left standing. A key
        // with "POST " in front is an answer of its own beside the plain path, so the two are put
        // back separately.
        for (const QByteArray path : {QByteArray("/app/dev/lijst"), QByteArray("POST /app/dev/lijst"),
                                      QByteArray("/app/link"), QByteArray("/app/link/opruimen"),
                                      QByteArray("/app/toestellen"), QByteArray("POST /app/toestellen")})
            server.set(path, TestAnswer::json(documents.value(path)));
    }
};

// googletest builds a new fixture for each test, so the answer queue and both logs start empty.
class WalletDevTab : public test::WalletPanelScreen {
protected:
    // A tab state on the test's wallet and service, answering prompts from `answers`.
    std::unique_ptr<DevTabState> makeTab()
    {
        auto tab = std::make_unique<DevTabState>();
        // Both callbacks capture the fixture, so a tab must not outlive it; the tests keep theirs
        // in a local variable.
        tab->use(
            &wallet(), root->api(),
            [this](QString title, QString initial) {
                // Logged as title, slash, initial text: renaming 'ada' gives "New name / ada".
                prompts << title + QStringLiteral(" / ") + initial;
                std::optional<QString> answer;
                // With the queue empty the prompt gets nullopt, the same as a queued nullopt, so
                // an unexpected prompt does not hang the test; it shows up in `prompts`.
                if (!answers.empty()) {
                    answer = answers.front();
                    answers.pop_front();
                }
                return devTestAnswer(answer);
            },
            [this](const QString &text) { statuses << text; });
        return tab;
    }

    // The requests to `path` since `from`.
    QList<test::HttpTestRequest> requestsTo(const QByteArray &path, qsizetype from = 0) const
    {
        QList<test::HttpTestRequest> out;
        const auto &all = peers->server.requests();
        // `from` is the length of the log before the action under test, which makes it the index
        // of the first request after it.
        for (qsizetype i = from; i < all.size(); ++i) {
            QByteArray p = all[i].path;
            // The query is cut off a copy, so "/app/link?x=1" counts as "/app/link".
            if (const qsizetype query = p.indexOf('?'); query >= 0)
                p.truncate(query);
            // The whole path must match, so "/app/link/opruimen" does not count as "/app/link".
            // The method is not looked at: a POST and the GET of the reload after it both come
            // back, in the order they arrived.
            if (p == path)
                out << all[i];
        }
        return out;
    }

    // The claim a request carried recovers to the account, with this purpose.
    void expectClaim(const test::HttpTestRequest &request, const QString &purpose)
    {
        // Dereferences an optional, so the wallet must have an address by now.
        const QString address = *wallet().address();
        EXPECT_EQ(QString::fromUtf8(request.header("X-QM-ADRES")), address);
        // The signed text is rebuilt with the timestamp the request itself carried, so the test
        // needs no clock. A missing timestamp reads as 0, which gives another text and so another
        // signer.
        const QString text = devClaimTekst(address, QString::fromUtf8(request.header("X-QM-TS")).toLongLong(), purpose);
        EXPECT_EQ(claimSigner(text, QString::fromUtf8(request.header("X-QM-SIG"))), address.toLower())
            << purpose.toStdString();
    }

    // Taken from the front, one per prompt; queue an answer before starting the action that asks
    // for it.
    std::deque<std::optional<QString>> answers;
    QStringList prompts;
    QStringList statuses;
    // Reads `peers` while the fixture is being constructed, so the base class must have it ready
    // before SetUp runs.
    RestoreDevAnswers restore{peers->server};
};

TEST_F(WalletDevTab, LoadsTheThreeListsWithAClaimEach)
{
    startPanel();
    openWallet();
    auto tab = makeTab();
    EXPECT_FALSE(tab->loaded());
    // Three shapes of a developer: a null revocation, an empty name with a revocation date, and an
    // entry with neither field. The last two must both read "(unnamed)".
    peers->server.set("/app/dev/lijst", TestAnswer::json(R"({"devs":[
        {"adres":"0x1111111111111111111111111111111111111111","naam":"ada","ingetrokken":null},
        {"adres":"0x2222222222222222222222222222222222222222","naam":"","ingetrokken":"2024-05-01"},
        {"adres":"0x3333333333333333333333333333333333333333"}]})"));
    // Devices come as an object keyed by id, not as an array. The blocked field holds either false
    // or a date, and the date has to count as blocked.
    peers->server.set("/app/toestellen", TestAnswer::json(R"({"toestellen":{
        "abcdefghij0123456789":{"geblokkeerd":false,"keer":3,"laatst":"2024-05-01"},
        "abcdefghij0123456789x":{"geblokkeerd":"2024-05-02","keer":1,"laatst":"2024-05-02"}}})"));
    QByteArray links = R"({"links":[)";
    // Link 12 has a date of use, link 11 is expired, and the others are neither. Their unused mark
    // alternates between null (odd) and false (even), as both must read as not used.
    for (int i = 1; i <= 12; ++i)
        links += (i > 1 ? "," : "") + QByteArray(R"({"voor":"link )") + QByteArray::number(i) + R"(","gebruikt":)"
            + (i == 12 ? "\"2024-05-03\"" : i % 2 ? "null" : "false") + R"(,"verlopen":)" + (i == 11 ? "true" : "false") + "}";
    links += "]}";
    peers->server.set("/app/link", TestAnswer::json(links));

    // Taken just before the load, so that requests made while the panel opened are not counted.
    const auto from = peers->server.requests().size();
    await(tab->_laad());
    EXPECT_TRUE(tab->loaded());
    EXPECT_FALSE(tab->busy());
    EXPECT_TRUE(statuses.isEmpty()) << statuses.join(u'|').toStdString();
    const auto lijst = requestsTo("/app/dev/lijst", from);
    const auto linkRequests = requestsTo("/app/link", from);
    const auto toestellen = requestsTo("/app/toestellen", from);
    // ASSERT rather than EXPECT, because the lines below index the first element.
    ASSERT_EQ(lijst.size(), 1);
    ASSERT_EQ(linkRequests.size(), 1);
    ASSERT_EQ(toestellen.size(), 1);
    expectClaim(lijst[0], QStringLiteral("lijst"));
    // The purpose is not always the last part of the path: "/app/link" is signed as "links".
    expectClaim(linkRequests[0], QStringLiteral("links"));
    expectClaim(toestellen[0], QStringLiteral("toestellen"));

    const QVariantList devs = tab->developerRows();
    ASSERT_EQ(devs.size(), 3);
    EXPECT_EQ(devs[0].toMap().value("name").toString(), QStringLiteral("ada"));
    EXPECT_FALSE(devs[0].toMap().value("revoked").toBool());
    // The first 10 characters, an ellipsis and the last 6; the "0x" counts among the 10.
    EXPECT_EQ(devs[0].toMap().value("short").toString(), QStringLiteral("0x11111111…111111"));
    EXPECT_EQ(devs[1].toMap().value("name").toString(), QStringLiteral("(unnamed)"));
    EXPECT_TRUE(devs[1].toMap().value("revoked").toBool());
    EXPECT_EQ(devs[1].toMap().value("revokedText").toString(), QStringLiteral("revoked 2024-05-01"));
    EXPECT_EQ(devs[2].toMap().value("name").toString(), QStringLiteral("(unnamed)"));

    const QVariantList devices = tab->deviceRows();
    ASSERT_EQ(devices.size(), 2);
    // 20 characters whole, 21 shortened.
    EXPECT_EQ(devices[0].toMap().value("short").toString(), QStringLiteral("abcdefghij0123456789"));
    EXPECT_EQ(devices[1].toMap().value("short").toString(), QStringLiteral("abcdefghij…56789x"));
    EXPECT_EQ(devices[0].toMap().value("seen").toString(), QStringLiteral("seen 3× · last 2024-05-01"));
    EXPECT_FALSE(devices[0].toMap().value("blocked").toBool());
    EXPECT_TRUE(devices[1].toMap().value("blocked").toBool());

    // 12 links: the last 8, the newest first.
    const QVariantList rows = tab->linkRows();
    // Links 5 to 12 remain, so row r shows link 12 - r: row 2 is link 10, whose false mark reads
    // "open", and row 7 is link 5.
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[0].toMap().value("label").toString(), QStringLiteral("link 12"));
    EXPECT_EQ(rows[0].toMap().value("state").toString(), QStringLiteral("used"));
    EXPECT_EQ(rows[1].toMap().value("state").toString(), QStringLiteral("expired"));
    EXPECT_EQ(rows[2].toMap().value("state").toString(), QStringLiteral("open"));
    EXPECT_EQ(rows[7].toMap().value("label").toString(), QStringLiteral("link 5"));

    // A failed load says why once and keeps the lists.
    peers->server.set("/app/link", TestAnswer::json(R"({"error":"not for you"})", 403));
    // Only the link request fails; the other two lists still have good answers. The link rows must
    // stay at 8 although this answer holds none.
    await(tab->_laad());
    EXPECT_EQ(tab->developerRows().size(), 3);
    EXPECT_EQ(tab->linkRows().size(), 8);
    // The good load added no status line, so this one is the failed load's.
    EXPECT_EQ(statuses.size(), 1);
    EXPECT_FALSE(tab->busy());
}

TEST_F(WalletDevTab, ASecondLoadWhileOneRunsDoesNothing)
{
    startPanel();
    openWallet();
    auto tab = makeTab();
    const auto from = peers->server.requests().size();
    // Started but not awaited: the task runs up to its first suspension, so the busy flag is
    // already set on the next line.
    auto first = tab->_laad();
    EXPECT_TRUE(tab->busy());
    EXPECT_TRUE(tab->working());
    await(tab->_laad());
    // The first load is awaited before the tab goes out of scope, and only then can its requests
    // be counted.
    await(std::move(first));
    EXPECT_EQ(requestsTo("/app/dev/lijst", from).size(), 1);
    EXPECT_FALSE(tab->working());
}

TEST_F(WalletDevTab, OwnAddressIsNeverRevokedOrBlocked)
{
    startPanel();
    openWallet();
    // The address in capitals with its prefix put back, "0xab" becoming "0xAB". It differs from
    // the wallet's own spelling, so the refusal has to ignore case.
    const QString own = wallet().address()->toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
    peers->server.set("/app/dev/lijst", TestAnswer::json(
        (R"({"devs":[{"adres":")" + own + R"(","naam":"me"}]})").toUtf8()));
    peers->server.set("/app/toestellen", TestAnswer::json(
        (R"({"toestellen":{")" + own + R"(":{"keer":1,"laatst":"x"}}})").toUtf8()));
    auto tab = makeTab();
    await(tab->_laad());
    const auto from = peers->server.requests().size();
    // Called by row number, as the screen does; row 0 is the own address in both lists.
    tab->revoke(0);
    tab->toggleBlock(0);
    // These calls hand back nothing to await, so a short wait gives a wrongly sent request time to
    // arrive.
    qm::test::nothingHappensWithin(std::chrono::milliseconds(100));
    EXPECT_TRUE(prompts.isEmpty());
    // Only a POST would change anything; a GET that merely reads the list is allowed.
    for (const auto &request : requestsTo("/app/dev/lijst", from))
        EXPECT_NE(request.method, "POST");
    for (const auto &request : requestsTo("/app/toestellen", from))
        EXPECT_NE(request.method, "POST");
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("you cannot revoke yourself here: that locks you out with the "
                                                    "very button you would need to get back in"),
                                     QStringLiteral("blocking yourself would lock you out of this screen")}));
    // Renaming oneself is allowed.
    answers.push_back(QStringLiteral("still me"));
    tab->rename(0);
    // The rename is not awaited either, so the test waits for its request to reach the server.
    WAIT_FOR(!requestsTo("/app/dev/lijst", from).isEmpty(), 10000);
}

TEST_F(WalletDevTab, ClearRevokeRenameBlock)
{
    startPanel();
    openWallet();
    const QString other = QStringLiteral("0x1111111111111111111111111111111111111111");
    auto tab = makeTab();
    await(tab->_laad());

    // CLEAR: only the word, in any case and with blanks around it.
    peers->server.set("/app/link/opruimen", TestAnswer::json(R"({"ok":true,"gesloten":1,"verwijderd":3})"));
    // Two answers that must not clear: none at all, and the prompt's own initial text sent back
    // unchanged, which contains the word CLEAR without being it.
    for (const std::optional<QString> &answer :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("type CLEAR — open links will be closed"))}) {
        const auto from = peers->server.requests().size();
        answers.push_back(answer);
        await(tab->_ruimOp());
        EXPECT_TRUE(requestsTo("/app/link/opruimen", from).isEmpty());
    }
    EXPECT_EQ(prompts.last(), QStringLiteral("Clear all links? / type CLEAR — open links will be closed"));
    EXPECT_TRUE(statuses.isEmpty());
    {
        const auto from = peers->server.requests().size();
        answers.push_back(QStringLiteral(" Clear "));
        await(tab->_ruimOp());
        const auto cleared = requestsTo("/app/link/opruimen", from);
        ASSERT_EQ(cleared.size(), 1);
        expectClaim(cleared[0], QStringLiteral("opruimen"));
        // Both numbers come from the server's answer above: "gesloten" 1 and "verwijderd" 3.
        EXPECT_EQ(statuses.last(), QStringLiteral("1 open link(s) closed, 3 removed"));
        // And the lists are read again.
        EXPECT_EQ(requestsTo("/app/dev/lijst", from).size(), 1);
    }

    // REVOKE.
    const Json entry = {{"adres", other.toStdString()}, {"naam", "ada"}};
    {
        const auto from = peers->server.requests().size();
        // Contains the word but is not the word, so nothing may be sent. `from` is kept for the
        // accepted attempt below, whose POST is therefore the first request found.
        answers.push_back(QStringLiteral("revoke it"));
        await(tab->_trekIn(entry));
        EXPECT_EQ(prompts.last(), QStringLiteral("Revoke? / type REVOKE to confirm 'ada'"));
        EXPECT_TRUE(requestsTo("/app/dev/lijst", from).isEmpty());
        answers.push_back(QStringLiteral("revoke"));
        await(tab->_trekIn(entry));
        const auto sent = requestsTo("/app/dev/lijst", from);
        ASSERT_GE(sent.size(), 2);   // the revoke, then the load
        EXPECT_EQ(sent[0].method, "POST");
        const QJsonObject body = QJsonDocument::fromJson(sent[0].body).object();
        EXPECT_EQ(body.value("adres").toString(), other);
        EXPECT_TRUE(body.value("intrekken").toBool());
        // The purpose names both the developer and the action, in the form dev|address|intrekken.
        expectClaim(sent[0], QStringLiteral("dev|") + other + QStringLiteral("|intrekken"));
    }

    // RENAME: blanks do nothing; a name that would read as another claim is refused unsigned.
    {
        const auto from = peers->server.requests().size();
        const int statusesBefore = int(statuses.size());
        // A rename is signed as dev|address|name, so the name "intrekken" would produce exactly
        // the purpose of a revoke, and a name with "|" in it would add a further part.
        for (const QString &name : {QStringLiteral("   "), QStringLiteral("ada|intrekken"), QStringLiteral(" INTREKKEN "),
                                    QStringLiteral("Intrekken")}) {
            answers.push_back(name);
            await(tab->_hernoem(entry));
        }
        EXPECT_EQ(prompts.last(), QStringLiteral("New name / ada"));
        EXPECT_TRUE(requestsTo("/app/dev/lijst", from).isEmpty());
        // Four names but three status lines: the blank one is dropped silently.
        ASSERT_EQ(statuses.size(), statusesBefore + 3);
        EXPECT_EQ(statuses.last(), DevTabState::nameRefusal(QStringLiteral("intrekken")).value());
        answers.push_back(QStringLiteral("  Ada Lovelace "));
        await(tab->_hernoem(entry));
        const auto sent = requestsTo("/app/dev/lijst", from);
        ASSERT_GE(sent.size(), 2);
        const QJsonObject body = QJsonDocument::fromJson(sent[0].body).object();
        // The blanks at the ends go and the one inside stays. The claim is checked against this
        // same trimmed name, so what is signed and what is sent agree.
        EXPECT_EQ(body.value("naam").toString(), QStringLiteral("Ada Lovelace"));
        EXPECT_FALSE(body.value("intrekken").toBool());
        expectClaim(sent[0], QStringLiteral("dev|") + other + QStringLiteral("|Ada Lovelace"));
    }

    // BLOCK and FREE.
    for (const bool blocked : {false, true}) {
        const auto from = peers->server.requests().size();
        // The second argument is the state the device is in now, not the one wanted: false asks
        // for a block, true for a release, which is why "vrijgeven" must equal it.
        await(tab->_blokkeer(QStringLiteral("dev-1"), blocked));
        const auto sent = requestsTo("/app/toestellen", from);
        ASSERT_GE(sent.size(), 2);
        EXPECT_EQ(sent[0].method, "POST");
        const QJsonObject body = QJsonDocument::fromJson(sent[0].body).object();
        EXPECT_EQ(body.value("adres").toString(), QStringLiteral("dev-1"));
        EXPECT_EQ(body.value("vrijgeven").toBool(), blocked);
        expectClaim(sent[0], QStringLiteral("toestellen"));
    }

    // A refusal by the server is one status line.
    peers->server.set("POST /app/toestellen", TestAnswer::json(R"({"ok":false,"error":"not yours"})"));
    await(tab->_blokkeer(QStringLiteral("dev-1"), false));
    EXPECT_EQ(statuses.last(), QStringLiteral("not yours"));
}

TEST_F(WalletDevTab, OnScreen)
{
    // No answers are set in this test, so the texts expected below come from the server double's
    // usual documents.
    load();
    openWalletHere();
    ASSERT_TRUE(waitFor([&] { return model->tabsNu().contains(QStringLiteral("DEV")); }));
    // The index is looked up by name, since the tabs on offer can differ.
    showTab(int(model->tabsNu().indexOf(QStringLiteral("DEV"))));
    // The first developer row appears only once the list is there, so the texts below are read
    // after it.
    ASSERT_TRUE(waitFor([&] { return scene->shows(QStringLiteral("dev0")); }));
    settle();
    EXPECT_EQ(text("devName0"), QStringLiteral("ada"));
    EXPECT_EQ(text("deviceId0"), QStringLiteral("dev-1"));
    EXPECT_EQ(text("deviceSeen0"), QStringLiteral("seen 3× · last 2024-05-01"));
    EXPECT_EQ(text("linkLabel0"), QStringLiteral("laptop"));
    EXPECT_EQ(text("linkState0"), QStringLiteral("open"));
    EXPECT_EQ(text("spelKaartKopText"), QStringLiteral("GAME ON CHAIN · TESTNET"));
    EXPECT_TRUE(scene->shows(QStringLiteral("claimCard")));
    EXPECT_TRUE(scene->shows(QStringLiteral("marktBaanKaart")));
    scene->screenshot(QStringLiteral("wallet_dev_cards"));
    scrollTo("devsHeading");
    scene->screenshot(QStringLiteral("wallet_dev_lists"));
    // CLEAR THEM ALL keeps the side margins of the button above it instead of running edge to edge.
    scrollTo("clearLinksButton");
    QQuickItem *clear = scene->find(QStringLiteral("clearLinksButton"));
    QQuickItem *make = scene->find(QStringLiteral("makeLinkButton"));
    // Checked before use, as a missing button would be a null pointer below.
    ASSERT_TRUE(clear && make && clear->isVisible());
    // An item's x is relative to its parent, so this comparison holds only while both buttons sit
    // in the same parent.
    EXPECT_EQ(clear->x(), make->x());
    EXPECT_EQ(clear->width(), make->width());
    EXPECT_GE(clear->x(), 16);
    scene->screenshot(QStringLiteral("wallet_dev_links"));

    // A revoke through the panel's prompt.
    tap("devRevoke0");
    // The tap only starts the revoke; the prompt opens later, so its title and text are read after
    // this wait.
    ASSERT_TRUE(waitFor([&] { return model->promptOpen(); }));
    EXPECT_EQ(model->promptTitle(), QStringLiteral("Revoke?"));
    EXPECT_EQ(model->dialogText(), QStringLiteral("type REVOKE to confirm 'ada'"));
    model->answerPrompt(false);
}

} // namespace
} // namespace qm
