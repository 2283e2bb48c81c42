#pragma once
// The server's REST API and the local agent as test peers, with the pinned client pointed at them
// and a clean claim state. Helpers hold claims, shrink every request's time-out, and compare what
// a request carried.

#include "services/api_service.h"

#include "config/config.h"

#include "agent_test_server.h"
#include "await.h"
#include "rest_test_server.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <optional>

namespace qm::test {

inline constexpr char claimAdresTest[] = "0x00000000000000000000000000000000000000aa";

// Runs `task` and gives the text of the error of type E it fails with.
template <typename E, typename T>
QString failureOf(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const E &e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        ADD_FAILURE() << "failed with another error: " << e.what();
        return {};
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
}

inline Json parsed(const QByteArray &text)
{
    return Json::parse(text.constData(), text.constData() + text.size());
}

// How many headers of that name (case ignored) a request carried.
inline int headerCount(const HttpTestRequest &request, const QByteArray &name)
{
    int n = 0;
    for (const auto &header : request.headers)
        n += header.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return n;
}

// The request carried exactly these claim headers, each once, or none at all.
inline void expectClaim(const HttpTestRequest &request, const std::optional<std::array<QByteArray, 3>> &claim)
{
    const QByteArray names[3] = {"X-QM-ADRES", "X-QM-TS", "X-QM-SIG"};
    for (int i = 0; i < 3; ++i) {
        if (claim) {
            EXPECT_EQ(headerCount(request, names[i]), 1) << names[i].constData() << " on " << request.path.constData();
            EXPECT_EQ(request.header(names[i]), (*claim)[i]) << names[i].constData() << " on " << request.path.constData();
        } else {
            EXPECT_EQ(headerCount(request, names[i]), 0) << names[i].constData() << " on " << request.path.constData();
        }
    }
}

// The ways the server (or the agent) can fail a request without answering it usefully.
enum class Breakdown { NotJson, Dropped, Silent, WrongPin, Nobody };

inline const char *nameOf(Breakdown breakdown)
{
    switch (breakdown) {
    case Breakdown::NotJson: return "NotJson";
    case Breakdown::Dropped: return "Dropped";
    case Breakdown::Silent: return "Silent";
    case Breakdown::WrongPin: return "WrongPin";
    case Breakdown::Nobody: return "Nobody";
    }
    return "?";
}

inline void PrintTo(Breakdown breakdown, std::ostream *out)
{
    *out << nameOf(breakdown);
}

inline const Breakdown allBreakdowns[] = {Breakdown::NotJson, Breakdown::Dropped, Breakdown::Silent,
                                          Breakdown::WrongPin, Breakdown::Nobody};

class ServerPeer : public ::testing::Test {
protected:
    ServerPeer()
    {
        ApiService::resetProcessState();
        ApiService::zetDevNaam(QString());
        ApiService::_tijdSchaal = 1.0;
        config.emplace(agent.config(server.config()));
    }
    ~ServerPeer() override
    {
        config.reset();
        ApiService::_tijdSchaal = 1.0;
        ApiService::zetDevNaam(QString());
        ApiService::resetProcessState();
    }

    // The claims the developer gate holds after signing: one time, three purposes.
    static void holdClaims()
    {
        ApiService::claimAdres = QString::fromLatin1(claimAdresTest);
        ApiService::apiTs = ApiService::breinTs = ApiService::traderTs = 1714550400;
        ApiService::apiHandtekening = QStringLiteral("0xapi");
        ApiService::breinHandtekening = QStringLiteral("0xbrein");
        ApiService::traderHandtekening = QStringLiteral("0xtrader");
    }
    static std::array<QByteArray, 3> claimOf(const char *signature)
    {
        return {QByteArray(claimAdresTest), QByteArray("1714550400"), QByteArray(signature)};
    }

    // Every time-out a hundredth of its length: a silent peer is given up on quickly.
    static void shortTimeouts() { ApiService::_tijdSchaal = 0.01; }

    // The pinned client refuses the server: another pin.
    void wrongPin()
    {
        Config c = server.config(agent.config());
        c.serverCertSha256 = QString(64, u'0');
        config.reset();
        config.emplace(c);
    }
    // Nothing listens where the server and the agent should be.
    void nobodyThere()
    {
        Config c = server.config(agent.config());
        c.serverPort = closedPort();
        c.agentPort = closedPort();
        config.reset();
        config.emplace(c);
    }

    // The server and the agent fail every request in that way.
    void breakDown(Breakdown breakdown)
    {
        switch (breakdown) {
        case Breakdown::NotJson:
            server.setAll(TestAnswer::json("<html>busy</html>"));
            agent.setAll(TestAnswer::json("<html>busy</html>"));
            break;
        case Breakdown::Dropped:
            server.setAll(TestAnswer::drop());
            agent.setAll(TestAnswer::drop());
            break;
        case Breakdown::Silent:
            shortTimeouts();
            server.setAll(TestAnswer::silent());
            agent.setAll(TestAnswer::silent());
            break;
        case Breakdown::WrongPin:
            wrongPin();
            break;
        case Breakdown::Nobody:
            nobodyThere();
            break;
        }
    }

    // A request that lets failures through raises the error that belongs to the breakdown.
    template <typename T>
    static void expectRaised(Breakdown breakdown, QCoro::Task<T> &&task)
    {
        switch (breakdown) {
        case Breakdown::NotJson:
            EXPECT_THROW(await(std::move(task)), FormatError);
            break;
        case Breakdown::Silent:
            EXPECT_THROW(await(std::move(task)), TimeoutError);
            break;
        case Breakdown::Dropped:
        case Breakdown::WrongPin:
        case Breakdown::Nobody:
            EXPECT_THROW(await(std::move(task)), HttpError);
            break;
        }
    }

    RestTestServer server;
    AgentTestServer agent;
    std::optional<Config::Override> config;
    ApiService api{QStringLiteral("127.0.0.1")};
};

} // namespace qm::test
