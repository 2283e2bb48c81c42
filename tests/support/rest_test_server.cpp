/*
 * Answers REST calls with canned JSON and lets a test see what was asked. The constructor fills a
 * table of documents, and the server's handler looks up each request in that table as it arrives,
 * so a change to the table between two requests shows in the second. A lookup ends in a body with
 * a status, or in a reply without any bytes. For the client's side, the configuration carries the
 * address and the certificate hash, and the recorded requests can be searched by path.
 */
#include "rest_test_server.h"

#include <QCryptographicHash>

namespace qm::test {

// Picks one answer in a fixed order: the answer for everything, then the entry for method and
// path, then the entry for the path alone. With the default documents, POST /app/link gets the
// install URL, while GET /app/link has no entry of its own and falls through to the list of links
// under the bare path.
HttpTestReply TestDocuments::reply(const HttpTestRequest &request) const
{
    QByteArray path = request.path;
    // Keys are matched without the query, so /status?full=1 is looked up as /status. A test that
    // cares about the query has to read it from the recorded request.
    const qsizetype query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);
    // Points into the table or at the answer for everything, without a copy; it stays valid
    // because nothing here changes either of them before the reply is built.
    const TestAnswer *answer = nullptr;
    // Once set, this hides every path, also those without a document, so no request reaches the
    // 404 below.
    if (_all)
        answer = &*_all;
    else if (const auto byMethod = _paths.find(request.method + ' ' + path); byMethod != _paths.end())
        answer = &byMethod.value();
    else if (const auto found = _paths.find(path); found != _paths.end())
        answer = &found.value();
    // A path without a document gets a 404 with a JSON body, so a client that asks for something
    // unexpected sees an ordinary HTTP error, not a broken connection.
    if (!answer)
        return HttpTestReply::json(404, R"({"error":"not found"})", "Not Found");
    switch (answer->kind) {
    // Silent and Drop both carry no bytes, not even a status line; the flag in the second field is
    // all that tells them apart, so it must not be swapped.
    case TestAnswer::Kind::Silent:
        return HttpTestReply{QByteArray(), false};
    case TestAnswer::Kind::Drop:
        return HttpTestReply{QByteArray(), true};
    case TestAnswer::Kind::Reply:
        break;
    }
    // The reason phrase is only filler for codes other than 200: a 503 goes out with the phrase
    // Status, so tests should compare the code.
    return HttpTestReply::json(answer->status, answer->body, answer->status == 200 ? "OK" : "Status");
}

// Builds a fresh table on each call, so a caller can alter its copy without touching a running
// server. A key is a bare path, which serves any method, or a method, one space and a path, which
// serves that method only and wins over the bare path.
QHash<QByteArray, QByteArray> RestTestServer::defaultDocuments()
{
    // Some bodies are uneven in ways a reader has to cope with: arbitrum gives profit_usd where
    // base gives total_profit_usd, the second notification has no level and has tags in its title,
    // and the node list holds one entry beside a total of 10.
    QHash<QByteArray, QByteArray> documents = {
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
        {"/signal/fusion", R"({"score":0.4,"fear_greed":55,"btc_price":64000})"},
        {"/quenmark/graph",
         R"({"nodes":[{"id":"a","cat":"core","x":1,"y":2,"label":"A","desc":"first","r":4}],)"
         R"("edges":[{"s":"a","t":"a"}],"categories":[{"id":"core","color":"#ff0000"}],"layout":"grouped","stats":{}})"},
        {"/chat", R"({"response":"hello","memory_nodes":["a"]})"},
        {"POST /app/link", R"({"url":"https://127.0.0.1/install?t=abc"})"},
        {"POST /app/toestellen", R"({"ok":true})"},
        {"POST /app/dev/lijst", R"({"ok":true,"devs":1})"},
        {"/chain/pass", R"({"pas":"device-pass-1"})"},
        {"/chain/onion", R"({"onion":"abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwx.onion"})"},
        {"/app/dev", R"({"dev":true,"naam":"ada"})"},
        {"/app/link", R"({"links":[{"voor":"laptop","gebruikt":false,"verlopen":false}]})"},
        {"/app/link/opruimen", R"({"ok":true,"weg":2})"},
        {"/app/toestellen", R"({"toestellen":{"dev-1":{"geblokkeerd":false,"keer":3,"laatst":"2024-05-01"}}})"},
        {"/app/dev/lijst", R"({"devs":[{"adres":"0x1111111111111111111111111111111111111111","naam":"ada","ingetrokken":null}]})"},
    };
    // None of the trader keys occurs in the table above, so this merge adds entries and replaces
    // nothing.
    documents.insert(traderDocuments(TraderVorm::Volledig));
    return documents;
}

// All three forms fill the same seven keys, the POST entry included. Laying one form over another
// therefore replaces every trader document and leaves none of the earlier form behind; a key added
// to one form belongs in the others too.
QHash<QByteArray, QByteArray> RestTestServer::traderDocuments(TraderVorm vorm)
{
    switch (vorm) {
    // The figures agree with each other, so change them together: realized 1.35 plus unrealized
    // 3.21 is the daily 4.56, and the BTCUSDT trade's 1.1 less costs of 0.14 is the 0.96 that the
    // stats also report. Gaps are mixed in: seal entry 11 has no inhoud, the SOLUSDT entry price
    // is a string and its two leverage values differ (3 and 5), and the XRPUSDT trade lacks costs
    // and net.
    case TraderVorm::Volledig:
        return {
            {"/multi-trader/stats",
             R"({"positions":{"BTCUSDT":{"prijs_bekend":true,"cur_price":64250.5,"unrealized":3.21,"side":"long",)"
             R"("buy_price":63900,"qty":0.002,"leverage":3,"ts":"2025-09-28T09:12:00Z"},)"
             R"("ETHUSDT":{"prijs_bekend":false,"cur_price":2450.1,"unrealized":0,"side":"short","buy_price":2500,)"
             R"("qty":0.05,"ts":"2025-09-28T10:40:00Z"}},)"
             R"("daily_pnl":4.56,"unrealized_pnl":3.21,"realized_pnl":1.35,"daily_trades":3,"prijzen_onbekend":1,)"
             R"("max_positions":2,"last":{"pnl_net_usd":0.96,"pnl_usd":1.1,"pnl_pct":2.61,"side":"long",)"
             R"("entry_price":63100,"exit_price":63650.5,"qty":0.002,"leverage":3,"peak_pnl_pct":3.1,)"
             R"("trough_pnl_pct":-0.8,"symbol":"BTCUSDT","ts":"2025-09-28T14:03:11Z","close_reason":"take profit"}})"},
            {"/trader/hartslag",
             R"({"draait":true,"toestand":"ok","ouderdom_s":42,"saldo":512.37,"stand":"LIVE","max_open":2,)"
             R"("hefboom":3,"open":2})"},
            {"/trader/zegel",
             R"({"klopt":true,"aantal":12,"wortel":"9f2c4e1b7a6d5c3e8f0a1b2c3d4e5f60718293a4b5c6d7e8",)"
             R"("begonnen":"2025-09-17T08:00:00Z","anker":{"blok":48213},"uitleg":"","wacht_draait":true,)"
             R"("wacht_ouderdom_s":12,"voornemens":[)"
             R"({"n":12,"soort":"dicht","inhoud":{"symbool":"BTCUSDT","pnl_usd":2},)"
             R"("zegel":"a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718","ts":"2025-09-28T14:03:11Z"},)"
             R"({"n":11,"soort":"open","zegel":"b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6071829","ts":"2025-09-28T10:40:02Z"},)"
             R"({"n":10,"soort":"open","inhoud":{"symbool":"ETHUSDT","kant":"short","prijs":2500},)"
             R"("zegel":"c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a","ts":"2025-09-28T09:12:03Z"}]})"},
            {"/trader/instellingen",
             R"({"knoppen":[{"naam":"risico_pct","soort":"getal","waarde":3,"standaard":3.0,"vast":true,)"
             R"("uitleg":"stake per position in percent of the balance","daemon":2.5,"laag":0.5,"hoog":5},)"
             R"({"naam":"alleen_long","soort":"ja_nee","waarde":false,"standaard":false,"vast":false,)"
             R"("uitleg":"open long positions only"},)"
             R"({"naam":"modus","soort":"keuze","waarde":"rustig","standaard":"rustig","vast":false,)"
             R"("keuzes":["scherp","rustig","uit"],"uitleg":"how eagerly it enters"}]})"},
            {"POST /trader/instellingen", R"({"ok":true})"},
            {"/trader/verrichtingen",
             R"({"verrichtingen":[)"
             R"({"symbool":"BTCUSDT","kant":"long","in":63100,"uit":63650.5,"aantal":0.002,"inzet":126.2,"marge":42.07,)"
             R"("hefboom":3,"hefboom_veld":3,"hefboom_klopt":true,"pnl_usd":1.1,"kosten":0.14,"netto":0.96,)"
             R"("pnl_pct":2.61,"top":3.1,"dal":-0.8,"reden":"take profit","ts":"2025-09-28T14:03:11Z"},)"
             R"({"symbool":"SOLUSDT","kant":"short","in":"151.20","uit":153.4,"aantal":1,"inzet":151.2,"marge":50.4,)"
             R"("hefboom":3,"hefboom_veld":5,"hefboom_klopt":false,"pnl_usd":-2.2,"kosten":0.18,"netto":-2.38,)"
             R"("pnl_pct":-4.37,"top":0.4,"reden":"stop","ts":"2025-09-27T20:15:00Z"},)"
             R"({"symbool":"XRPUSDT","kant":"long","in":0.5123,"uit":0.5188,"aantal":200,"marge":34.15,"hefboom":1,)"
             R"("pnl_usd":1.3,"pnl_pct":1.27,"ts":"2025-09-26T11:00:00Z"}],)"
             R"("per_dag":[{"dag":"2025-09-28","som":2.06,"aantal":3,"winst":2},{"dag":"2025-09-27","som":0,"aantal":0,"winst":0},)"
             R"({"dag":"2025-09-26","som":-1.4,"aantal":2,"winst":0}],)"
             R"("som_totaal":10.0,"aantal_totaal":41,"hefboom_scheef":1,"kosten_totaal":5.01,"netto_totaal":4.99,)"
             R"("kosten_geschat":true,"kosten_echt_van":12})"},
            {"/trader/verwachting",
             R"({"verrichtingen":41,"dagen":30,"venster":{"van":"2025-08-29","tot":"2025-09-28"},)"
             R"("per_verrichting":{"per_dag":1.4,"netto_pct":0.42,"netto_usd":0.21,"raak":0.56},)"
             R"("per_uur":{"gemiddeld":0.0125},)"
             R"("per_dag":{"gemiddeld":0.3,"p10":-2.1,"p50":0.25,"p90":2.8,"slechtste":-6.4,"beste":7.9},)"
             R"("per_week":{"gemiddeld":2.1,"p10":-8.5,"p50":1.9,"p90":12.4,"kans_verlies":0.38},)"
             R"("totaal_in_venster":9.0,"diepste_terugval":-14.2})"},
        };
    // Valid JSON objects without a single field, so a reader has to fall back on its own defaults
    // for everything, including the answer to the settings POST.
    case TraderVorm::Minimaal:
        return {
            {"/multi-trader/stats", "{}"},   {"/trader/hartslag", "{}"},      {"/trader/zegel", "{}"},
            {"/trader/instellingen", "{}"},  {"POST /trader/instellingen", "{}"}, {"/trader/verrichtingen", "{}"},
            {"/trader/verwachting", "{}"},
        };
    // The documents still parse and stay objects at the top, so the mismatch is met field by
    // field. Lists mix bare numbers and strings with objects, which tests that one bad entry does
    // not stop the reading of the next. The settings POST keeps its normal answer.
    case TraderVorm::Vreemd:
        // Every field of another JSON type than its reader takes; whole numbers beyond 64 bits.
        return {
            {"/multi-trader/stats",
             R"({"positions":{"BTCUSDT":{"prijs_bekend":"no","cur_price":"64250","unrealized":"3","side":5,)"
             R"("buy_price":"63900","qty":[1],"leverage":"3","ts":7},"ETHUSDT":[1,2]},)"
             R"("daily_pnl":"4.56","unrealized_pnl":true,"realized_pnl":{},"daily_trades":123456789012345678901234567890,)"
             R"("prijzen_onbekend":"1","max_positions":[2],"last":"yesterday"})"},
            {"/trader/hartslag",
             R"({"draait":"yes","toestand":17,"ouderdom_s":"42","saldo":"512","stand":["LIVE"],)"
             R"("max_open":99999999999999999999999,"hefboom":"3","open":"2"})"},
            {"/trader/zegel",
             R"({"klopt":"true","aantal":"12","wortel":42,"begonnen":20250917,"anker":[48213],"uitleg":{"x":1},)"
             R"("wacht_draait":"false","wacht_ouderdom_s":"12","voornemens":[)"
             R"("not an entry",{"n":[1],"soort":7,"inhoud":"BTCUSDT","zegel":99,"ts":null},)"
             R"({"n":9,"soort":"dicht","inhoud":{"symbool":1,"pnl_usd":"2"},"zegel":"abc","ts":false}]})"},
            {"/trader/instellingen",
             R"({"knoppen":[7,{"naam":5,"soort":["keuze"],"waarde":{"a":1},"standaard":[1],"vast":"true",)"
             R"("keuzes":"a,b","uitleg":3,"laag":"0","hoog":"9"},)"
             R"({"naam":"modus","soort":"keuze","waarde":"rustig","keuzes":{"a":1}}]})"},
            {"POST /trader/instellingen", R"({"ok":true})"},
            {"/trader/verrichtingen",
             R"({"verrichtingen":[1,"x",{"symbool":5,"kant":["short"],"in":{},"uit":[],"aantal":"1","inzet":"2",)"
             R"("marge":"3","hefboom":"4","hefboom_veld":"5","hefboom_klopt":"false","pnl_usd":"1","kosten":"0.1",)"
             R"("netto":"0.9","pnl_pct":"2","top":"3","dal":"-1","reden":9,"ts":12}],)"
             R"("per_dag":[{"dag":20250928,"som":"2","aantal":"3","winst":"2"},"x"],"som_totaal":"10",)"
             R"("aantal_totaal":"41","hefboom_scheef":"1","kosten_totaal":"5","netto_totaal":"4.99",)"
             R"("kosten_geschat":"yes","kosten_echt_van":"12"})"},
            {"/trader/verwachting",
             R"({"verrichtingen":"41","dagen":"30","venster":"aug","per_verrichting":[1],"per_uur":7,)"
             R"("per_dag":"x","per_week":{"p50":"1.9","kans_verlies":"0.38"},"totaal_in_venster":"9",)"
             R"("diepste_terugval":null})"},
        };
    }
    // Reached only by a value that matches no case above; the caller then gets an empty table.
    return {};
}

// The handler captures this and reads the table only when a request comes in, so it sees the
// documents that the body below stores after the server member has been constructed.
RestTestServer::RestTestServer(QObject *parent)
    : QObject(parent), _server([this](const HttpTestRequest &request) { return _documents.reply(request); })
{
    const auto documents = defaultDocuments();
    // Each document goes in through set(), keys with a method included, so a later set() on the
    // same key is how a test would override one default.
    for (auto it = documents.begin(); it != documents.end(); ++it)
        _documents.set(it.key(), TestAnswer::json(it.value()));
}

// The SHA-256 of the whole certificate in DER form, not of its public key alone, written as 64
// lower-case hex digits. A certificate made anew gives another pin even if it keeps the same key.
QString RestTestServer::pin() const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(_server.certificates().server.toDer(), QCryptographicHash::Sha256).toHex());
}

// Takes the settings by value and overwrites just the host, port and certificate hash, so whatever
// else a test has put in the base comes back unchanged.
Config RestTestServer::config(Config base) const
{
    base.serverHost = QStringLiteral("127.0.0.1");
    base.serverPort = port();
    // The pin is taken from the certificate of this very server, so a configuration from one
    // instance does not fit another that has a different certificate.
    base.serverCertSha256 = pin();
    return base;
}

// Finds the newest request for a path, whatever its method: after a GET and then a POST to
// /app/link, it returns the POST. The result is a copy, with the query still in its path.
std::optional<HttpTestRequest> RestTestServer::last(const QByteArray &path) const
{
    // The index is signed because the walk runs down past zero; with no requests it starts at -1
    // and the loop is skipped.
    for (qsizetype i = requests().size() - 1; i >= 0; --i) {
        QByteArray p = requests()[i].path;
        const qsizetype query = p.indexOf('?');
        if (query >= 0)
            p.truncate(query);
        // Only the recorded path has lost its query, so the argument must be given without one:
        // /status finds /status?full=1, but /status?full=1 finds nothing.
        if (p == path)
            return requests()[i];
    }
    return std::nullopt;
}

} // namespace qm::test
