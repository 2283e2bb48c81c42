#include "rest_test_server.h"

#include <QCryptographicHash>

namespace qm::test {

HttpTestReply TestDocuments::reply(const HttpTestRequest &request) const
{
    QByteArray path = request.path;
    const qsizetype query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);
    const TestAnswer *answer = nullptr;
    if (_all)
        answer = &*_all;
    else if (const auto byMethod = _paths.find(request.method + ' ' + path); byMethod != _paths.end())
        answer = &byMethod.value();
    else if (const auto found = _paths.find(path); found != _paths.end())
        answer = &found.value();
    if (!answer)
        return HttpTestReply::json(404, R"({"error":"not found"})", "Not Found");
    switch (answer->kind) {
    case TestAnswer::Kind::Silent:
        return HttpTestReply{QByteArray(), false};
    case TestAnswer::Kind::Drop:
        return HttpTestReply{QByteArray(), true};
    case TestAnswer::Kind::Reply:
        break;
    }
    return HttpTestReply::json(answer->status, answer->body, answer->status == 200 ? "OK" : "Status");
}

QHash<QByteArray, QByteArray> RestTestServer::defaultDocuments()
{
    return {
        {"/status", R"({"status":"online","uptime_seconds":3723,"version":"test"})"},
        {"/goals", R"({"done":3,"pending":2})"},
        {"/chain/stats",
         R"({"chains":{"arbitrum":{"profit_usd":12.5,"liquidations":2,"borrowers":40,"at_risk":3},)"
         R"("base":{"total_profit_usd":1.25,"total_liquidations":1,"borrowers":7,"at_risk":0}}})"},
        {"/hud/api/notifications",
         R"({"notifications":[{"ts":"2024-05-02T10:00:00","level":"warn","title":"Node down","body":"node 3\nsince 09:58"},)"
         R"({"ts":"2024-05-01T08:00:00","title":"<b>Hello</b>","body":"plain text"}]})"},
        {"/hud/api/wallet-total", R"({"total_usd":1234.5})"},
        {"/hud/api/nodes/status", R"({"nodes":[{"name":"n1","online":true}],"online_count":1,"total":10})"},
        {"/mev/stats", R"({"bundles":4})"},
        {"/learning/stats", R"({"lessons":9})"},
        {"/defi/arsenal", R"({"seeder":{"total":12,"at_risk":1}})"},
        {"/services/status", R"({"api":"up"})"},
        {"/liquidation/log", R"({"entries":[]})"},
        {"/sniper/positions", R"({"positions":[]})"},
        {"/arb/stats", R"({"found":2})"},
        {"/funding-arb/stats", R"({"open":0})"},
        {"/trader/stats", R"({"last":{"daily_pnl":1.5,"daily_trades":4}})"},
        {"/multi-trader/stats",
         R"({"positions":{"BTC":{"size":0.1}},"daily_pnl":2.5,"unrealized_pnl":0.5,"realized_pnl":2.0,)"
         R"("daily_trades":6,"prijzen_onbekend":false,"max_positions":5,"last":"2024-05-02T10:00:00"})"},
        {"/signal/fusion", R"({"score":0.4,"fear_greed":55,"btc_price":64000})"},
        {"/quenmark/graph",
         R"({"nodes":[{"id":"a","cat":"core","x":1,"y":2,"label":"A","desc":"first","r":4}],)"
         R"("edges":[{"s":"a","t":"a"}],"categories":[{"id":"core","color":"#ff0000"}],"layout":"grouped","stats":{}})"},
        {"/chat", R"({"response":"hello","memory_nodes":["a"]})"},
        {"POST /app/link", R"({"url":"https://127.0.0.1/install?t=abc"})"},
        {"POST /app/toestellen", R"({"ok":true})"},
        {"POST /app/dev/lijst", R"({"ok":true,"devs":1})"},
        {"POST /trader/instellingen", R"({"ok":true})"},
        {"/chain/pass", R"({"pas":"device-pass-1"})"},
        {"/chain/onion", R"({"onion":"abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwx.onion"})"},
        {"/app/dev", R"({"dev":true,"naam":"ada"})"},
        {"/app/link", R"({"links":[{"voor":"laptop","gebruikt":false,"verlopen":false}]})"},
        {"/app/link/opruimen", R"({"ok":true,"weg":2})"},
        {"/app/toestellen", R"({"toestellen":{"dev-1":{"geblokkeerd":false,"keer":3,"laatst":"2024-05-01"}}})"},
        {"/app/dev/lijst", R"({"devs":[{"adres":"0x1111111111111111111111111111111111111111","naam":"ada","ingetrokken":null}]})"},
        {"/trader/hartslag",
         R"({"draait":true,"toestand":"ok","ouderdom_s":4,"saldo":100.0,"stand":"live","max_open":3,"hefboom":2})"},
        {"/trader/zegel",
         R"({"reden":"","klopt":true,"aantal":1,"wortel":"0xabc","voornemens":[{"soort":"koop","inhoud":"BTC",)"
         R"("zegel":"0x1","n":1,"ts":1714550400}],"wacht_draait":true,"wacht_ouderdom_s":2,"begonnen":1714500000,)"
         R"("anker":{"blok":12},"uitleg":"sealed"})"},
        {"/trader/instellingen",
         R"({"knoppen":[{"naam":"risico","soort":"getal","waarde":0.5,"standaard":0.5,"vast":false,"keuzes":null,)"
         R"("uitleg":"risk","daemon":true,"laag":0,"hoog":1}]})"},
        {"/trader/verrichtingen",
         R"({"verrichtingen":[{"id":1}],"per_dag":[{"dag":"2024-05-01","som":1.0,"aantal":1,"winst":0.5}],)"
         R"("som_totaal":1.0,"aantal_totaal":1,"netto_totaal":0.5,"kosten_totaal":0.1,"kosten_geschat":false,)"
         R"("kosten_echt_van":"2024-04-01","hefboom_scheef":false})"},
        {"/trader/verwachting",
         R"({"per_week":7.0,"per_dag":1.0,"per_uur":0.04,"per_verrichting":0.5,"venster":{"van":"2024-04-01",)"
         R"("tot":"2024-05-01"},"dagen":30,"totaal_in_venster":30.0,"diepste_terugval":-3.0,"uitleg":"",)"
         R"("verrichtingen":60,"error":null})"},
    };
}

RestTestServer::RestTestServer(QObject *parent)
    : QObject(parent), _server([this](const HttpTestRequest &request) { return _documents.reply(request); })
{
    const auto documents = defaultDocuments();
    for (auto it = documents.begin(); it != documents.end(); ++it)
        _documents.set(it.key(), TestAnswer::json(it.value()));
}

QString RestTestServer::pin() const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(_server.certificates().server.toDer(), QCryptographicHash::Sha256).toHex());
}

Config RestTestServer::config(Config base) const
{
    base.serverHost = QStringLiteral("127.0.0.1");
    base.serverPort = port();
    base.serverCertSha256 = pin();
    return base;
}

std::optional<HttpTestRequest> RestTestServer::last(const QByteArray &path) const
{
    for (qsizetype i = requests().size() - 1; i >= 0; --i) {
        QByteArray p = requests()[i].path;
        const qsizetype query = p.indexOf('?');
        if (query >= 0)
            p.truncate(query);
        if (p == path)
            return requests()[i];
    }
    return std::nullopt;
}

} // namespace qm::test
