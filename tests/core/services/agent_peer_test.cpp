// The local agent client against a test agent on a free loopback port: paths, bodies and headers,
// and that nothing ever fails towards the caller, whether the agent answers badly, slowly or is
// not there at all.

#include "server_fixture.h"

#include <functional>

using namespace qm;
using namespace qm::test;

namespace {

class AgentRequests : public ServerPeer {};

TEST_F(AgentRequests, PostsCarryTheirBodiesAndTheApiClaimOnlyWhenHeld)
{
    // Each row pairs a call with the exact bytes it must send. The body is compared as text, so
    // key order and number form count: output comes before input, and a follow-up of 4 goes out as
    // 4.0. An argument left out or passed as nullopt drops its key, down to "{}" when neither is
    // given.
    const struct {
        std::function<QCoro::Task<Json>(ApiService &)> call;
        const char *path;
        const char *body;
        const char *result;
    } posts[] = {
        {[](ApiService &a) { return a.agentCommand(QStringLiteral("open \"wallet\"")); }, "/agent/command",
         R"({"text":"open \"wallet\""})", R"({"ok":true,"tool":"wallet","reply":"opening the wallet"})"},
        {[](ApiService &a) { return a.agentSetAudio(); }, "/agent/set-audio", "{}", R"({"ok":true})"},
        {[](ApiService &a) { return a.agentSetAudio(std::nullopt, 2); }, "/agent/set-audio", R"({"output":2})",
         R"({"ok":true})"},
        {[](ApiService &a) { return a.agentSetAudio(1, std::nullopt); }, "/agent/set-audio", R"({"input":1})",
         R"({"ok":true})"},
        {[](ApiService &a) { return a.agentSetAudio(1, 2); }, "/agent/set-audio", R"({"output":2,"input":1})",
         R"({"ok":true})"},
        {[](ApiService &a) { return a.agentSetVoiceConfig({QStringLiteral("orvane"), QStringLiteral("hé")}, 4); },
         "/agent/voice-config", R"({"wake_words":["orvane","hé"],"followup_sec":4.0})", R"({"ok":true})"},
        {[](ApiService &a) { return a._agentPost(QStringLiteral("/agent/speak"), parsed(R"({"text":"x"})")); },
         "/agent/speak", R"({"text":"x"})", R"({"ok":true})"},
    };
    // The pass without claims has to come first: holdClaims() changes the fixture and nothing in
    // the loop undoes it.
    for (bool held : {false, true}) {
        if (held)
            holdClaims();
        for (const auto &post : posts) {
            SCOPED_TRACE(std::string(post.path) + " " + post.body);
            // Compared as parsed JSON, so spacing and key order in the answer don't matter, unlike
            // in the request body below.
            EXPECT_EQ(await(post.call(api)), parsed(post.result));
            const HttpTestRequest &request = agent.requests().last();
            EXPECT_EQ(request.method, QByteArray("POST"));
            EXPECT_EQ(request.path, QByteArray(post.path));
            EXPECT_EQ(request.body, QByteArray(post.body));
            EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
            expectClaim(request, held ? std::optional(claimOf("0xapi")) : std::nullopt);
        }
    }
    EXPECT_TRUE(server.requests().isEmpty());   // the agent is not the server
}

TEST_F(AgentRequests, SpeakDropsTheAnswer)
{
    // The body is unparsable on purpose: awaiting the speech must still come back normally, and
    // what was sent is then all there is to check.
    agent.set("/agent/speak", TestAnswer::json("not json at all"));
    await(api.agentSpeak(QStringLiteral("<speak>hello</speak>")));
    EXPECT_EQ(agent.requests().last().body, QByteArray(R"({"text":"<speak>hello</speak>"})"));
}

TEST_F(AgentRequests, ReadsGetTheirDocumentsWithTheApiClaimOnlyWhenHeld)
{
    const struct {
        std::function<QCoro::Task<Json>(ApiService &)> call;
        const char *path;
    } reads[] = {
        {[](ApiService &a) { return a.agentHeard(); }, "/agent/heard"},
        {[](ApiService &a) { return a.agentVoiceStatus(); }, "/agent/voice-status"},
        {[](ApiService &a) { return a.agentAudio(); }, "/agent/audio"},
    };
    for (bool held : {false, true}) {
        if (held)
            holdClaims();
        for (const auto &read : reads) {
            SCOPED_TRACE(read.path);
            // The expected document is looked up by path in the test agent's own table, so a
            // change to a default document needs no change here.
            EXPECT_EQ(await(read.call(api)), parsed(AgentTestServer::defaultDocuments().value(read.path)));
            const HttpTestRequest &request = agent.requests().last();
            EXPECT_EQ(request.method, QByteArray("GET"));
            EXPECT_EQ(request.path, QByteArray(read.path));
            EXPECT_TRUE(request.body.isEmpty());
            expectClaim(request, held ? std::optional(claimOf("0xapi")) : std::nullopt);
        }
    }
}

TEST_F(AgentRequests, TheStatusIsNeverLookedAt)
{
    // A 500 with a JSON object as its body must come through unchanged, for a post and for a read
    // alike.
    agent.setAll(TestAnswer::json(R"({"ok":true,"reply":"anyway"})", 500));
    EXPECT_EQ(await(api.agentCommand(QStringLiteral("x"))), parsed(R"({"ok":true,"reply":"anyway"})"));
    EXPECT_EQ(await(api.agentHeard()), parsed(R"({"ok":true,"reply":"anyway"})"));
}

// Every failure: a POST gives {"ok": false, "error": <text>}, a read an empty object.
void expectOffline(ApiService &api, const char *error)
{
    // The ASSERTs below leave only this helper when they fail; the calling test carries on. They
    // guard the lines that index the answer as an object and read its error as a string.
    const Json command = await(api.agentCommand(QStringLiteral("x")));
    ASSERT_TRUE(command.is_object());
    EXPECT_EQ(command.size(), 2u);
    EXPECT_EQ(command["ok"], false);
    ASSERT_TRUE(command["error"].is_string());
    EXPECT_FALSE(command["error"].get<std::string>().empty());
    // A null error skips the comparison of the text; it must still be a string that isn't empty.
    if (error) {
        EXPECT_EQ(command["error"], error);
    }
    EXPECT_EQ(await(api.agentSetAudio(1, 2))["ok"], false);
    EXPECT_EQ(await(api.agentSetVoiceConfig({}, 1.5))["ok"], false);
    // Speech gives the caller nothing to compare, so the check is simply that the wait ends.
    await(api.agentSpeak(QStringLiteral("x")));
    // A failed read carries no "ok" or "error" key, so a caller sees just an empty document and
    // not the reason.
    EXPECT_EQ(await(api.agentHeard()), Json::object());
    EXPECT_EQ(await(api.agentVoiceStatus()), Json::object());
    EXPECT_EQ(await(api.agentAudio()), Json::object());
}

// Joins the server fixture to a parameter, so the test body runs once for each value in
// allBreakdowns with a fixture of its own.
class AgentBreakdowns : public ServerPeer, public ::testing::WithParamInterface<Breakdown> {};

TEST_P(AgentBreakdowns, NothingEverFails)
{
    breakDown(GetParam());
    // A new Breakdown value needs its own case here, since a value that matches none would run no
    // check.
    switch (GetParam()) {
    case Breakdown::WrongPin:
        // Plain HTTP never meets the pin: the agent answers as before.
        EXPECT_EQ(await(api.agentCommand(QStringLiteral("x")))["ok"], true);
        EXPECT_EQ(await(api.agentHeard()), parsed(AgentTestServer::defaultDocuments().value("/agent/heard")));
        break;
    case Breakdown::NotJson:
        expectOffline(api, "the agent's answer is not JSON");
        break;
    case Breakdown::Silent:
        expectOffline(api, "the request timed out");
        break;
    case Breakdown::Dropped:
    case Breakdown::Nobody:
        // Both cases leave the wording of the error open and ask only that there is one.
        expectOffline(api, nullptr);
        break;
    }
}

// The generator puts the breakdown's name in the test name instead of an index. GoogleTest needs
// these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Breakdowns, AgentBreakdowns, ::testing::ValuesIn(allBreakdowns),
                         [](const auto &info) { return std::string(nameOf(info.param)); });

TEST_F(AgentRequests, AnAnswerThatIsNotAnObjectIsOffline)
{
    // "[1]" is valid JSON, so it passes the parse and is turned down for its shape, with a
    // different text from the not-JSON case.
    agent.setAll(TestAnswer::json("[1]"));
    expectOffline(api, "the agent's answer is not an object");
}

TEST_F(AgentRequests, ACommandWaitsLongerThanTheOtherPosts)
{
    // 60 s against 6 s, both shrunk alike: when the speech has given up, the command still waits.
    // The command is looked at the moment the speech gives up: a busy machine that comes to both
    // time-outs at once still runs them in their order.
    agent.setAll(TestAnswer::silent());
    // At 0.03 the 60 s becomes 1.8 s and the 6 s becomes 0.18 s: short enough for a test, yet with
    // a wide gap between the two.
    ApiService::_tijdSchaal = 0.03;
    bool commandDone = false;
    // The service and the flag are parameters, not captures: the lambda object is gone after this
    // statement while its coroutine is still suspended, so captures would dangle. The references
    // point at objects that outlive the task. A QCoro task starts at once, so the command is under
    // way before the speech begins.
    auto command = [](ApiService &a, bool &done) -> QCoro::Task<Json> {
        Json answer = co_await a.agentCommand(QStringLiteral("slow"));
        done = true;
        co_return answer;
    }(api, commandDone);
    auto speech = [](ApiService &a, const bool &commandDone) -> QCoro::Task<bool> {
        co_await a.agentSpeak(QStringLiteral("x"));
        co_return commandDone;
    }(api, commandDone);
    EXPECT_FALSE(await(std::move(speech))) << "the command ended before the speech gave up";
    // The command has to be awaited before the test ends, because its coroutine still writes to
    // the local commandDone. This also shows that it ends by its own time-out.
    const Json answer = await(std::move(command));
    EXPECT_EQ(answer["error"], "the request timed out");
}

} // namespace
