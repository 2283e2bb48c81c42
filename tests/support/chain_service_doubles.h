#pragma once
// Stand-ins for the public chain services on loopback: a REST service of fixed answers (as esplora
// and BlockCypher answer) and a Solana node of fixed answers by method. Both record every request.

#include "http_test_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <vector>

namespace qm::test {

// A REST service of fixed answers by method and path ("GET /address/x"); anything else gets 404.
class FakeService {
public:
    FakeService()
        : server([this](const HttpTestRequest &request) {
              const QByteArray key = request.method + ' ' + request.path;
              const auto it = answers.find(key);
              if (it == answers.end())
                  return HttpTestReply::json(404, "", "Not Found");
              return it.value();
          })
    {
    }

    void on(const QByteArray &method, const QString &path, const QByteArray &body, int status = 200)
    {
        answers.insert(method + ' ' + path.toUtf8(), HttpTestReply::json(status, body, status < 400 ? "OK" : "Refused"));
    }
    QString base(const QString &prefix = QString()) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(server.port()) + prefix;
    }
    QList<QByteArray> paths() const
    {
        QList<QByteArray> out;
        for (const auto &r : server.requests())
            out.append(r.method + ' ' + r.path);
        return out;
    }

    QHash<QByteArray, HttpTestReply> answers;
    HttpTestServer server;
};

// A Solana node of fixed answers by method; a method without one gets a JSON-RPC error.
class FakeNode {
public:
    FakeNode()
        : server([this](const HttpTestRequest &request) {
              const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
              const QString method = body.is_object() ? QString::fromStdString(body.value("method", "")) : QString();
              const auto it = answers.find(method);
              if (it == answers.end())
                  return HttpTestReply::json(200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}})");
              return HttpTestReply::json(200, it.value());
          })
    {
    }
    void on(const char *method, const QByteArray &answer) { answers.insert(QString::fromLatin1(method), answer); }
    void onResult(const char *method, const nlohmann::json &result)
    {
        on(method, QByteArray::fromStdString(nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}.dump()));
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server.port()); }
    QStringList urls() const { return {url()}; }
    // The owner's one SPL token account: `amount` base units of `mint`, as getTokenAccountsByOwner
    // gives it.
    void holdsToken(const QString &mint, const char *amount, int decimals)
    {
        const nlohmann::json info = {{"mint", mint.toStdString()},
                                     {"tokenAmount", {{"amount", amount}, {"decimals", decimals}}}};
        const nlohmann::json holding = {
            {"pubkey", "acc"},
            {"account",
             {{"data", {{"program", "spl-token"}, {"parsed", {{"info", info}, {"type", "account"}}}}},
              {"owner", "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"}}}};
        onResult("getTokenAccountsByOwner",
                 {{"context", nlohmann::json::object()}, {"value", nlohmann::json::array({holding})}});
    }
    // The requests of one method, decoded.
    std::vector<nlohmann::json> asked(const char *method) const
    {
        std::vector<nlohmann::json> out;
        for (const auto &r : server.requests()) {
            const nlohmann::json body = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
            if (body.is_object() && body.value("method", "") == method)
                out.push_back(body);
        }
        return out;
    }

    QHash<QString, QByteArray> answers;
    HttpTestServer server;
};

} // namespace qm::test
