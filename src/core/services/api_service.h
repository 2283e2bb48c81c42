#pragma once
// The one network service. ApiService is made with a server host and carries:
// - the pinned client `_klant` (trusts no root; the server certificate's SHA-256 decides) and the
//   plain client `_open` (the system's roots), both HttpKlant (net/http_klant.h);
// - the request claims and their header sets (`koppen`, `breinKoppen`, `traderKoppen`);
// - the own-chain router `_qmRpc`: local node, the node's onion service over Tor, the relay,
//   chosen anew per call from a process-wide route state; one Tor circuit per transaction and
//   per address (`automatischeKring`);
// - the evmd routes (`ruzaRpc`, api_service_ruza.cpp) and the named own-chain calls
//   (api_service_calls.cpp).
//
// The route state and the claim state are process-wide (static members): every ApiService of the
// process shares them. They are read and written only on the event loop's thread. The router and
// the own-chain calls use nothing else and are static too: a call outlives the service that was
// asked (a screen's service goes while its read waits on the node), so its frame holds no `this`.
// The other requests read the service (its host) before their first wait only.

#include "base/error.h"
#include "crypto/hex.h"
#include "net/http_klant.h"
#include "net/onion.h"
#include "services/route.h"

#include <QByteArray>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

// The chain (over any route) answered with a JSON-RPC error; its text has passed through
// ketenFoutVoorMensen.
QM_DECLARE_ERROR(ChainRpcError);

// An answer larger than a route carries (16 MiB, HttpTeGrootError or OnionTeGroot underneath):
// the request asks for too much at once, on any route, so no other route is tried and the route
// is not held to have failed. A reader of logs asks again for a smaller range.
QM_DECLARE_ERROR(AntwoordTeGroot);

// The server refused an administration request or answered it out of shape: the server's own
// "error" value as text, or the request's fixed text.
QM_DECLARE_ERROR(ServerError);

// JSON values keep their members in the order they were written or received (a log filter's
// members go out in a fixed order).
using Json = nlohmann::ordered_json;

// A change-notifying boolean (the Tor presence for the status bar).
class BoolMelder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool value READ value NOTIFY changed)
public:
    explicit BoolMelder(bool value = false, QObject *parent = nullptr) : QObject(parent), _value(value) {}
    bool value() const { return _value; }
    // Notifies only when the value changes.
    void setValue(bool value);

Q_SIGNALS:
    void changed(bool value);

private:
    bool _value;
};

// A change-notifying text (the developer name for the shells).
class TekstMelder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString value READ value NOTIFY changed)
public:
    explicit TekstMelder(QString value = {}, QObject *parent = nullptr) : QObject(parent), _value(std::move(value)) {}
    const QString &value() const { return _value; }
    // Notifies only when the value changes.
    void setValue(const QString &value);

Q_SIGNALS:
    void changed(const QString &value);

private:
    QString _value;
};

// The logs of blocks [van, tot] (both included) as the node gave them, oldest first; a log that
// names a block outside them is left out (the node was not asked for it).
struct LogDeel {
    std::int64_t van = 0;
    std::int64_t tot = 0;
    std::vector<Json> logs;
};

// Reads the logs of one topic (of one address, when given) over a range of blocks in parts, so
// that no answer grows with the chain: a window of at most 9000 blocks, halved while its answer is
// larger than a route carries (AntwoordTeGroot) or the node refuses it as too many logs, and
// doubled again after each answer that came. A reader that takes each part as it comes holds one
// part at a time. Only the block whose logs alone are too large cannot be read: its part fails
// with AntwoordTeGroot naming the block, and the read stops there.
class LogLezer {
public:
    // FormatError when the range is longer than any chain can have yet (the height is the route's
    // word): nothing is read then.
    LogLezer(QString topic, std::optional<QString> address, std::int64_t fromBlock, std::uint64_t toBlock, Route route,
             QString pad);

    // Every block of the range has been read (an empty range at once).
    bool klaar() const { return _van > _tot; }
    // The first block not read yet.
    std::int64_t van() const { return _van; }
    // The next part, from van(); the reader moves past it only when it came.
    QCoro::Task<LogDeel> volgende();

    // The most blocks one request asks for.
    static constexpr std::int64_t kVenster = 9000;

private:
    QString _topic;
    std::optional<QString> _address;
    Route _route;
    QString _pad;
    std::int64_t _van = 0;
    std::int64_t _tot = -1;
    std::int64_t _venster = kVenster;
};

class ApiService : public QObject {
    Q_OBJECT
public:
    explicit ApiService(QString host, QObject *parent = nullptr);
    ~ApiService() override;

    // The server host (a name or an address, without scheme or port); never changes.
    const QString &host() const { return _host; }
    // OrvaneConfig::tlsUrl(host).
    QString _base() const;

    // ================= the pinned client and the claims =================

    // The pinned client, made on first use and kept until the process ends.
    static HttpKlant &_klant();
    // A new pinned client.
    static std::unique_ptr<HttpKlant> _pinnendeKlant();
    // The plain client (relay, public evmd endpoint), made on first use.
    static HttpKlant &_open();

    // The claim state, written by the developer gate.
    static inline QString claimAdres;
    static inline QString apiHandtekening;
    static inline std::int64_t apiTs = 0;
    static inline QString breinHandtekening;
    static inline std::int64_t breinTs = 0;
    static inline QString traderHandtekening;
    static inline std::int64_t traderTs = 0;

    // "X-QM-ADRES", "X-QM-TS", "X-QM-SIG" of a claim, or nothing (never partial headers).
    static Koppen koppen();
    static Koppen breinKoppen();
    static Koppen traderKoppen();
    // `koppen`, then "Content-Type: application/json" and the given claim replacing any held one.
    Koppen _claimKoppen(const QString &adres, std::int64_t ts, const QString &handtekening) const;

    // ================= the route state of the own-chain router =================

    // "onion", "relay" (router or snapshot) or "local" (snapshot): the route that answered last.
    static inline std::optional<QString> laatsteWeg;
    // The own node's onion address (56 base32 characters + ".onion") and the device pass sent to
    // it as "X-QM-Key". Set by the wallet panel.
    static inline QString onionAdres;
    static inline SecretString ketenPas;
    // The text of the last onion failure; emptied by an onion answer.
    static inline QString onionFout;
    // The last own-chain answer came over the onion.
    static inline bool viaOnion = false;
    // How many own-chain answers came over the onion in this run: a count that grew since a
    // moment says that Tor got through since then.
    static inline std::uint64_t onionAntwoorden = 0;
    // Calls that are not forced may try the onion.
    static inline bool onionBruikbaar = true;
    // End of the onion back-off, milliseconds since the epoch (Clock::current()).
    static inline std::optional<std::int64_t> onionPauzeTot;
    // The user's Tor-only switch (preference "quenmark_tor_alleen").
    static inline bool torAlleen = false;
    // Whether the Tor-only switch forces Tor.
    static constexpr bool torDwangHier = true;
    // Tor was last seen present, and when presence was last recorded (ms since the epoch).
    static inline bool torAanwezig = false;
    static inline std::optional<std::int64_t> torGepeildOp;
    // Mirrors torAanwezig for listeners; made on first use.
    static BoolMelder &torAanwezigMelder();

    // The node key (from the node key file, read once per process).
    static inline std::optional<SecretString> nodeSleutel;
    static inline bool nodeSleutelGelezen = false;

    // The onion address and the device pass are both set.
    static bool torReady();
    // onionPauzeTot is set and still ahead of now.
    static bool onionPauzeert();
    // Records a presence result (router and Tor presence watch).
    static void _zetTorAanwezig(bool present);
    // The circuit salt of this run: 16 random lower-case hex digits, made on first use.
    static const QString &_kringZout();
    // "Content-Type: application/json", and "X-QM-Key" with the node key when there is one.
    static Koppen _qmHeaders();

    // The circuit name of a call: "qm-" + 16 hex digits of SHA-256(salt|tag), or none.
    static std::optional<QString> automatischeKring(const QString &method, const Json &params, const QString &salt);
    // {"jsonrpc":"2.0","id":1,"method":...,"params":...} as JSON text, members in that order.
    static QString rpcBody(const QString &method, const Json &params);
    // The text form of a JSON value: a string as it is, null as "null", anything else as JSON text.
    static QString jsonTekst(const Json &value);
    // The text of a JSON-RPC "error": its "message" when it is an object (null when that is
    // missing), else the error itself.
    static QString foutBericht(const Json &error);
    // A body decoded as JSON, or FormatError(`what` + " is not JSON").
    static Json leesJson(const QByteArray &body, const QString &what);
    // The system map's document with caps on its "nodes" and "edges", counted while it is read:
    // past either cap it is not built (an empty object) and only its counts come back. An answer
    // that is not an object is an empty object; FormatError when it is not JSON.
    struct Kaart {
        Json document = Json::object();
        std::size_t nodes = 0;
        std::size_t edges = 0;
        bool teGroot = false;
        // The SHA-256 of the answer's bytes; the answer was those of `vorige` and was not read
        // again (getChainGraph).
        QByteArray vinger;
        bool zoalsVorige = false;
    };
    static Kaart leesKaart(const QByteArray &body, std::size_t maxNodes, std::size_t maxEdges);

    // How long the router waits before its one onion retry, and the back-off after an onion
    // failure. Fixed in the field; tests shorten the retry wait.
    static inline std::chrono::milliseconds _onionHerhaalNa{4000};
    static constexpr std::chrono::milliseconds onionPauze{60000};

    // Puts the route state, the claim state, the evmd verdicts, the salt and the node key back to
    // their start values (the clients stay). For tests.
    static void resetProcessState();

    // ================= the own-chain router =================

    // Routes one JSON-RPC call and gives the answer's "result". `route`: Route::torOnly goes
    // through Tor and nowhere else; `kring`: the circuit name (none lets the router make one);
    // `pad`: "/" for the own chain, anything else (callers use "/ruza") for the evmd routes.
    static QCoro::Task<Json> _qmRpc(QString method, Json params, Route route,
                                    std::optional<QString> kring = std::nullopt, QString pad = QStringLiteral("/"));
    // How many of those calls are on their way. A call sets the route's marks when it ends, so
    // whoever resets them (a test between two tests) waits for none to be left.
    static int _onderweg();

    // What the router knows of a send (eth_sendRawTransaction) while it tries the routes: its hash,
    // the look-up of that hash, and whether an earlier attempt may have delivered it.
    struct ZendStaat {
        QString hash;
        QString zoekBody;
        bool misschienVerstuurd = false;
    };

    // The onion attempt: one retry after _onionHerhaalNa when the first fails with OnionException.
    // With a send's state, an attempt after one that may have delivered the send first asks for
    // the transaction by hash, and a known one is the answer (its hash).
    static QCoro::Task<Json> _rpcOverOnion(QString body, std::optional<QString> kring, ZendStaat *zend = nullptr);
    static QCoro::Task<Json> _onionZend(QString body, std::optional<QString> kring, ZendStaat *zend);
    // SOCKS first; when there is no Tor on the SOCKS port and the user has said that Tor is the
    // system's network (Config::onionDirect), straight to the onion; otherwise the SOCKS failure.
    static QCoro::Task<Json> _onionPoging(QString body, std::optional<QString> kring);
    // The node's onion service through the SOCKS proxy.
    static QCoro::Task<Json> _viaSocks(QString body, std::optional<QString> kring);

    // ================= the evmd routes (api_service_ruza.cpp) =================

    // `_qmRpc` with pad "/ruza".
    static QCoro::Task<Json> ruzaRpc(QString method, Json params, Route route,
                                     std::optional<QString> kring = std::nullopt);
    static QCoro::Task<Json> _ruzaRpc(QString body, bool forced, std::optional<QString> kring);
    // "onion" alone when forced; else "publiek", then "onion" when usable and not backing off.
    static QStringList ruzaWegen(bool forced, bool backingOff, bool onionUsable);
    // Completes when the route has proved to be evmd (eth_chainId = "0x137b1"), or fails.
    static QCoro::Task<void> _ruzaVerifieer(QString weg);
    static bool isRuzaKeten(const Json &answer);
    static QCoro::Task<Json> _ruzaVia(QString weg, QString body, std::optional<QString> kring);
    static QCoro::Task<Json> _testnetOverOnion(QString body, std::optional<QString> kring);
    // The "result" of an answer body, or ChainRpcError / FormatError.
    static Json rpcUitkomst(const QString &body);
    // Route name -> until when (ms since the epoch) it counts as proven / as shunned.
    static inline QHash<QString, std::int64_t> _ruzaOk;
    static inline QHash<QString, std::int64_t> _ruzaNiet;

    // ================= own-chain calls (api_service_calls.cpp) =================
    // Each names its route, as `_qmRpc` takes it. What is asked about a send that went over the
    // onion alone (its receipt, its sender's nonce and balance) goes that way too: asked by the
    // ordinary route, it would tie this device's connection to that send.

    static QCoro::Task<QString> quenmarkBalance(QString address, Route route, QString pad = QStringLiteral("/"));
    static QCoro::Task<QString> quenmarkCall(QString to, QString data, Route route, QString pad = QStringLiteral("/"));
    static QCoro::Task<QString> quenmarkCode(QString address, Route route, QString pad = QStringLiteral("/"));
    // A nonce or height that is not hex text is an error, never 0.
    static QCoro::Task<std::uint64_t> quenmarkNonce(QString address, Route route, QString pad = QStringLiteral("/"));
    static QCoro::Task<std::uint64_t> quenmarkHeight(Route route, QString pad = QStringLiteral("/"));
    // Gives the transaction's hash. By Route::torOnly only the onion route is used, also while it
    // backs off; never the local node or the relay.
    static QCoro::Task<QString> quenmarkSendRaw(QString raw, Route route, QString pad = QStringLiteral("/"));
    // true for status "0x1", false for another, none while there is no receipt.
    static QCoro::Task<std::optional<bool>> quenmarkReceiptOk(QString hash, Route route,
                                                              QString pad = QStringLiteral("/"));
    // "0x" + the 4-byte error selector of a failed transaction, or ""; never fails.
    static QCoro::Task<QString> quenmarkRevertCode(QString hash, Route route, QString pad = QStringLiteral("/"));
    // chain id + ":" + hash of block 0.
    static QCoro::Task<QString> ketenMerk(Route route, QString pad = QStringLiteral("/"));
    static QCoro::Task<std::vector<Json>> quenmarkHistory(QString address, int limit, Route route);
    static QCoro::Task<QString> quenmarkStorageAt(QString slot, Route route);
    static QCoro::Task<std::optional<Json>> quenmarkTransaction(QString hash, Route route);
    // Event logs in windows of at most 9000 blocks (LogLezer), riding out the node's overload
    // refusals, up to the height the node gives first.
    static QCoro::Task<std::vector<Json>> quenmarkLogs(QString topic, Route route,
                                                       std::optional<QString> address = std::nullopt,
                                                       std::int64_t fromBlock = 0, QString pad = QStringLiteral("/"));
    // The same up to `toBlock` (included), which the caller read before: a scan that fixes its
    // height first and continues from it next time misses nothing mined while it read.
    static QCoro::Task<std::vector<Json>> quenmarkLogsTot(QString topic, std::optional<QString> address,
                                                          std::int64_t fromBlock, std::uint64_t toBlock, Route route,
                                                          QString pad = QStringLiteral("/"));
    // The same, with every element of each window's list as the node gave it, log object or not:
    // for a reader that says what it could not read.
    static QCoro::Task<std::vector<Json>> quenmarkLogsRauw(QString topic, std::optional<QString> address,
                                                           std::int64_t fromBlock, std::uint64_t toBlock, Route route,
                                                           QString pad = QStringLiteral("/"));
    // One window's list; FormatError when the answer is not a list (read as none, the window's
    // logs would be passed over for good).
    static QCoro::Task<std::vector<Json>> _logStuk(Json filter, Route route, QString pad);
    // Whether a node's refusal of a log request says that it asks for too many logs at once
    // ("query returned more than 10000 results", "block range too large", "response size
    // exceeded"): a smaller range is asked instead. An overload refusal is none of these.
    static bool isTeVeelLogs(const QString &refusal);
    // The waits between overload retries grow by this step (400 ms in the field).
    static inline std::chrono::milliseconds _logWachtStap{400};
    // The chain snapshot document: local node first, then the relay.
    static QCoro::Task<Json> quenmarkSnapshot();
    static QCoro::Task<Json> _qmLocalSnapshot();
    static QCoro::Task<Json> _qmRelaySnapshot();
    // The node network's health document: local health service, then the server.
    QCoro::Task<Json> quenmarkHealth();
    // "qm_status" to the local node.
    static QCoro::Task<Json> qmCall();
    // One batch to the local node; results by position, null where there is none.
    static QCoro::Task<std::vector<Json>> qmBatch(std::vector<std::pair<QString, Json>> calls);

    // ================= server, agent and trader requests =================
    // (api_service_server.cpp, api_service_agent.cpp, api_service_trader.cpp)

    // Every request below waits at most its own time-out times this factor: 1 in the field, tests
    // shrink it so that silent peers are given up on quickly.
    static inline double _tijdSchaal = 1.0;
    static std::chrono::milliseconds _tijdslimiet(std::chrono::milliseconds limiet);

    // Server reads. These let every failure through (no connection, refused certificate, time-out,
    // a body that is not JSON, an answer that is not an object); the HTTP status is never looked at.
    QCoro::Task<Json> getStatus();
    QCoro::Task<Json> getGoals();
    // The answer's "chains" object, or the whole answer when "chains" is missing or null.
    QCoro::Task<Json> getLiquidatorStats();
    // The answer when it is an object, else an empty object (a body that is not JSON still fails).
    QCoro::Task<Json> getChainGraph();
    // The same, held to the caps of a map that is shown (leesKaart), and read off the event loop's
    // thread: an answer may be 16 MB, hundreds of milliseconds of reading. An answer whose bytes
    // have the SHA-256 `vorige` (the last one the caller read) is not read again: zoalsVorige.
    QCoro::Task<Kaart> getChainGraph(std::size_t maxNodes, std::size_t maxEdges, QByteArray vorige);
    // The answer's "response", else its "error", else "No response".
    QCoro::Task<QString> chat(QString message);

    // Server reads that never fail: any failure gives the fixed value.
    // The answer's "notifications" list (empty when missing, null or not a list).
    QCoro::Task<std::vector<Json>> getNotifications();
    QCoro::Task<Json> getWalletTotal();
    // On failure {"nodes": [], "online_count": 0, "total": 10}.
    QCoro::Task<Json> getNodesStatus();
    QCoro::Task<Json> getMevStats();
    QCoro::Task<Json> getLearningStats();
    QCoro::Task<Json> getDefiArsenal();
    QCoro::Task<Json> getServicesStatus();
    QCoro::Task<Json> getLiquidationLog();
    QCoro::Task<Json> getSniperPositions();
    QCoro::Task<Json> getArbStats();
    QCoro::Task<Json> getFundingArbStats();
    QCoro::Task<Json> getTraderStats();
    QCoro::Task<Json> getMultiTraderStats();
    QCoro::Task<Json> getSignalFusion();
    // The brain chat; on failure {"response": "Neural link error."}.
    QCoro::Task<Json> chatGraph(QString message);

    // Device pass, onion address and administration, each authorised by a claim the caller has just
    // signed (`_claimKoppen`). Transport and decoding failures reach the caller as they are; an
    // answer out of shape raises ServerError with the server's "error" or the request's fixed text.
    QCoro::Task<SecretString> haalKetenPas(QString adres, std::int64_t ts, QString handtekening, QString naam);
    QCoro::Task<QString> haalOnionAdres(QString adres, std::int64_t ts, QString handtekening);
    // The answer object; {"dev": false} when the answer is not an object.
    QCoro::Task<Json> devCheck(QString adres, std::int64_t ts, QString handtekening);
    QCoro::Task<QString> maakInstallatielink(QString voor, QString adres, QString handtekening, std::int64_t ts);
    QCoro::Task<Json> toestellen(QString adres, std::int64_t ts, QString handtekening);
    QCoro::Task<std::vector<Json>> linkLijst(QString adres, std::int64_t ts, QString handtekening);
    QCoro::Task<std::vector<Json>> devLijst(QString adres, std::int64_t ts, QString handtekening);
    QCoro::Task<Json> linksOpruimen(QString adres, std::int64_t ts, QString handtekening);
    // `toestel`: the device to block or release (the body's "adres"), not the signer.
    QCoro::Task<void> toestelBlokkeer(QString adres, std::int64_t ts, QString handtekening, QString toestel,
                                      bool vrijgeven);
    // `adresClaim` signed the claim; `adres` is the developer being added, renamed or revoked.
    QCoro::Task<Json> devZet(QString adresClaim, std::int64_t ts, QString handtekening, QString adres,
                             bool intrekken = false, QString naam = {});

    // The developer name of the current account (empty for a non-developer) and its notifier.
    static inline QString devNaam;
    static TekstMelder &devNaamN();
    static void zetDevNaam(const QString &naam);

    // The local agent (plain HTTP on Config::agentPort). Nothing here ever fails: `_agentPost` gives
    // {"ok": false, "error": <text>} on any failure, the reads an empty object.
    QCoro::Task<Json> _agentPost(QString pad, Json body, int timeout = 6);
    QCoro::Task<void> agentSpeak(QString text);
    QCoro::Task<Json> agentCommand(QString text);
    // The body holds "output" when given, then "input" when given.
    QCoro::Task<Json> agentSetAudio(std::optional<int> input = std::nullopt, std::optional<int> output = std::nullopt);
    QCoro::Task<Json> agentSetVoiceConfig(QStringList wakeWords, double followupSec);
    QCoro::Task<Json> agentHeard();
    QCoro::Task<Json> agentVoiceStatus();
    QCoro::Task<Json> agentAudio();

    // The trading bot. The reads fail only on transport and decoding failures; a 404 gives the
    // request's "not served yet" document and an answer out of shape an empty or closed one.
    QCoro::Task<Json> traderStand();
    QCoro::Task<Json> traderHartslag();
    QCoro::Task<Json> traderZegel(int limiet = 40);
    QCoro::Task<Json> traderKnoppen();
    QCoro::Task<Json> traderBoek();
    // `sinds`: a date, or empty for the whole history.
    QCoro::Task<Json> traderVerwachting(QString sinds, double inzet);
    // Sets one knob (a null `waarde` hands it back to the bot). The empty text on success, else
    // the text for the user; a refusal is a result, not an error.
    QCoro::Task<QString> traderKnopZetten(QString naam, Json waarde);
    // A number as a query writes it: the shortest decimal that reads back the same, always with a
    // fraction part ("50.0", "0.1", "1e-7", "1e+21").
    static QString getalTekst(double value);

    // ================= the Tor presence watch (api_service_tor.cpp) =================
    // Probes for Tor on a 15 s tick: first the local SOCKS5 proxy, then, with an onion address and
    // a tunnel interface, the node's onion service directly. Results go through _zetTorAanwezig,
    // like the router's, so recent onion traffic pushes the next probe back.

    // A probe is running.
    static inline bool peilingBezig = false;
    // The watch's periodic timer while it runs.
    static inline QTimer *peilTimer = nullptr;
    // The last probe saw a VPN-style tunnel interface.
    static inline bool tunnelGezien = false;
    static constexpr std::chrono::milliseconds peilTik{15000};
    // The least time between two probes: 120 s while Tor or a tunnel was seen, else 30 s.
    static constexpr std::chrono::milliseconds peilAfstand{30000};
    static constexpr std::chrono::milliseconds peilAfstandAanwezig{120000};
    static constexpr std::chrono::milliseconds socksPeilTijd{800};
    static constexpr std::chrono::milliseconds tunnelPeilTijd{12000};

    // Starts the 15 s timer unless it runs, then probes when due (a second start only probes).
    static void startTorPeiling();
    static void stopTorPeiling();
    // Probes unless one runs or the last record is younger than the spacing.
    static QCoro::Task<void> peilTorAlsNodig();
    // Probes now (or, while a probe runs, gives the current presence); records and returns it.
    static QCoro::Task<bool> peilTor();
    // An interface whose lower-cased name starts with "tun", "utun" or "ppp" or contains "wg" or
    // "vpn"; false when the list cannot be read.
    static QCoro::Task<bool> _tunnelAanwezig();
    // A TCP connection opens within the time-out (and is closed at once); false on any failure.
    static QCoro::Task<bool> _poortOpen(QString host, quint16 port, std::chrono::milliseconds timeout);
    // Stops the watch and puts its flags back (tests).
    static void _resetTorPeiling();

private:
    // The relay: POST the body to Config::relayUrl + "/quenmark/rpc".
    static QCoro::Task<Json> _viaRelay(QString body);

    QString _host;
};

} // namespace qm
