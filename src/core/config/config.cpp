/*
 * Builds the settings in layers and hands out the set in force. defaults() gives the built-in
 * values, fromEnvironment() lays the QM_ variables over them, and withCommandLine() lays parsed
 * options over the object it is called on, which count only once the result goes to setProcess().
 * current() answers with the newest live Override, else with the process values, which it reads
 * from the environment on first need. Callers get copies, so a later change reaches only code that
 * asks again.
 */
#include "config/config.h"
#include "config/server.h"

#include "platform/app_folder.h"

#include <QSsl>

#include <mutex>
#include <optional>

namespace qm {

namespace {

// Guards g_override and g_process. It is not recursive, so nothing that runs while it is held,
// fromEnvironment() included, may call Config::current().
std::mutex g_lock;
Config::Override *g_override = nullptr;
// Empty until setProcess() or the first current() without an override; from then on current() no
// longer reads the environment.
std::optional<Config> g_process;

// A port text: a whole number from 1 to 65535.
std::optional<quint16> poort(const QString &text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok);
    // The range is tested on the wider uint because the cast below would turn 65536 into 0. An
    // empty text or "80a" already fails in toUInt().
    if (!ok || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

// An unset variable and one holding only spaces both leave the earlier value, so a built-in text
// can be replaced this way but not cleared.
void tekstUit(const char *name, QString &into)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    if (!value.isEmpty())
        into = value;
}

void schakelaarUit(const char *name, bool &into)
{
    const QString value = qEnvironmentVariable(name).trimmed().toLower();
    if (value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes")
        || value == QLatin1String("on"))
        into = true;
    else if (value == QLatin1String("0") || value == QLatin1String("false") || value == QLatin1String("no")
             || value == QLatin1String("off"))
        into = false;
}

void poortUit(const char *name, quint16 &into)
{
    if (!qEnvironmentVariableIsSet(name))
        return;
    if (const auto value = poort(qEnvironmentVariable(name)))
        into = *value;
}

// A count: a whole number from 0 up.
void aantalUit(const char *name, int &into)
{
    bool ok = false;
    // An unset variable reads as an empty text, which toInt() refuses, so `into` keeps its value.
    // Unlike for a port, 0 is accepted.
    const int value = qEnvironmentVariable(name).trimmed().toInt(&ok);
    if (ok && value >= 0)
        into = value;
}

// Takes off every trailing slash ("host//" becomes "host"), because paths that begin with a slash
// are appended to the result.
QString zonderSlotstreep(QString url)
{
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

// Ties a command-line option that takes a value to the Config field it fills. Exactly one of
// `text` and `port` must be set: withCommandLine() tries `text` first and otherwise writes through
// `port` without checking it.
struct Optie {
    const char *name;
    const char *help;
    QString Config::*text = nullptr;
    quint16 Config::*port = nullptr;
};

// The root of the city list that ships as assets/spel_steden.json (tested against the asset).
constexpr const char *kSpelStadWortel = "0x6f772027d9cf1c739d327b3ba24575cc1a589bf6d3b5aaf3f50973458e0ae603";

// Declaring and applying the options both walk this table, so a new row needs no other code here.
// A port row needs nullptr in the third place, since members are filled in order.
const Optie opties[] = {
    {"server-host", "Server host (default of the preference vps_host).", &Config::serverHost},
    {"server-pin", "SHA-256 of the server certificate, 64 hex digits.", &Config::serverCertSha256},
    {"relay-url", "Relay base address (https://host[:port]).", &Config::relayUrl},
    {"evmd-url", "Public evmd JSON-RPC endpoint.", &Config::evmdPublicUrl},
    {"evmd-onion", "Onion host of the evmd chain.", &Config::evmdOnionHost},
    {"socks-host", "Host of the Tor SOCKS5 proxy.", &Config::socksHost},
    {"socks-port", "Port of the Tor SOCKS5 proxy.", nullptr, &Config::socksPort},
    {"node-port", "Port of the local own-chain node.", nullptr, &Config::nodePort},
    {"world-host", "Host of the world web page.", &Config::worldHost},
    {"node-key-file", "The node key file.", &Config::nodeKeyFile},
};

} // namespace

Config Config::defaults()
{
    Config c;
    // The deployed server, relay and evmd endpoints. The certificate pin belongs to the deployed
    // server and has no built-in value: without QM_SERVER_PIN (or --server-pin) the pinned client
    // accepts no server at all rather than any.
    c.serverHost = QStringLiteral("api.quenmark.net");
    c.localHost = QStringLiteral("127.0.0.1");
    c.relayUrl = QStringLiteral("https://relay.quenmark.net");
    c.evmdPublicUrl = QStringLiteral("https://evmd.quenmark.net/");
    // Taken from a default OnionSettings so that these defaults are not written a second time
    // here; onion() carries the values back into that type.
    c.socksHost = OnionSettings{}.socksHost;
    c.socksPort = OnionSettings{}.socksPort;
    c.knownOnionHost = OnionSettings{}.knownOnionHost;
    c.knownOnionPort = OnionSettings{}.knownOnionPort;
    c.worldHost = QStringLiteral("world.quenmark.net");
    c.priceBaseUrl = QStringLiteral("https://api.coingecko.com/api/v3");
    c.spelStadWortel = QString::fromLatin1(kSpelStadWortel);
    c.spelStad5Wortel = QStringLiteral("0x") + QString(64, u'0');
    c.spelValidatorVps = QStringLiteral("cosmosvaloper1dtky7dpw3esn9w3vryurxjfpgnzk3qvew0tess");
    c.spelValidatorPc = QStringLiteral("cosmosvaloper1x30zdgzja2u3wyjq9skplnspe833klz05dg8e0");
    c.blockCypherBaseUrl = QStringLiteral("https://api.blockcypher.com");
    // Placeholders: the owner's referral code and link replace them (QM_REFERRAL_CODE, QM_REFERRAL_LINK).
    c.referralCode = QStringLiteral("PLACEHOLDER-CODE");
    c.referralLink = QStringLiteral("https://www.bybit.com/invite?ref=PLACEHOLDER-CODE");
    // Public services of the kinds each chain needs: JSON-RPC for the EVM chains and Solana,
    // esplora REST for Bitcoin and Litecoin (Dogecoin goes through BlockCypher alone).
    c.chainEndpoints = {
        {QStringLiteral("base"), {QStringLiteral("https://mainnet.base.org"), QStringLiteral("https://base-rpc.publicnode.com")}},
        {QStringLiteral("ethereum"), {QStringLiteral("https://ethereum-rpc.publicnode.com"), QStringLiteral("https://eth.llamarpc.com")}},
        {QStringLiteral("bsc"), {QStringLiteral("https://bsc-dataseed.bnbchain.org"), QStringLiteral("https://bsc-rpc.publicnode.com")}},
        {QStringLiteral("polygon"), {QStringLiteral("https://polygon-rpc.com"), QStringLiteral("https://polygon-bor-rpc.publicnode.com")}},
        {QStringLiteral("arbitrum"), {QStringLiteral("https://arb1.arbitrum.io/rpc"), QStringLiteral("https://arbitrum-one-rpc.publicnode.com")}},
        {QStringLiteral("optimism"), {QStringLiteral("https://mainnet.optimism.io"), QStringLiteral("https://optimism-rpc.publicnode.com")}},
        {QStringLiteral("avalanche"), {QStringLiteral("https://api.avax.network/ext/bc/C/rpc"), QStringLiteral("https://avalanche-c-chain-rpc.publicnode.com")}},
        {QStringLiteral("bitcoin"), {QStringLiteral("https://blockstream.info/api"), QStringLiteral("https://mempool.space/api")}},
        {QStringLiteral("litecoin"), {QStringLiteral("https://litecoinspace.org/api")}},
        {QStringLiteral("solana"), {QStringLiteral("https://api.mainnet-beta.solana.com"), QStringLiteral("https://solana-rpc.publicnode.com")}},
    };
    return c;
}

Config Config::fromEnvironment()
{
    Config c = defaults();
    tekstUit("QM_SERVER_HOST", c.serverHost);
    poortUit("QM_SERVER_PORT", c.serverPort);
    tekstUit("QM_SERVER_PIN", c.serverCertSha256);
    tekstUit("QM_LOCAL_HOST", c.localHost);
    poortUit("QM_NODE_PORT", c.nodePort);
    poortUit("QM_HEALTH_PORT", c.healthPort);
    poortUit("QM_AGENT_PORT", c.agentPort);
    tekstUit("QM_NODE_KEY_FILE", c.nodeKeyFile);
    poortUit("QM_NODE_ONION_PORT", c.nodeOnionPort);
    tekstUit("QM_RELAY_URL", c.relayUrl);
    tekstUit("QM_EVMD_URL", c.evmdPublicUrl);
    tekstUit("QM_EVMD_ONION", c.evmdOnionHost);
    poortUit("QM_EVMD_ONION_PORT", c.evmdOnionPort);
    tekstUit("QM_SOCKS_HOST", c.socksHost);
    poortUit("QM_SOCKS_PORT", c.socksPort);
    tekstUit("QM_KNOWN_ONION", c.knownOnionHost);
    poortUit("QM_KNOWN_ONION_PORT", c.knownOnionPort);
    schakelaarUit("QM_ONION_DIRECT", c.onionDirect);
    tekstUit("QM_WORLD_HOST", c.worldHost);
    tekstUit("QM_WORLD_CONNECT_HOST", c.worldConnectHost);
    poortUit("QM_WORLD_CONNECT_PORT", c.worldConnectPort);
    tekstUit("QM_PRICE_URL", c.priceBaseUrl);
    tekstUit("QM_SPEL_STAD_ROOT", c.spelStadWortel);
    tekstUit("QM_SPEL5_STAD_ROOT", c.spelStad5Wortel);
    tekstUit("QM_SPEL_VALIDATOR_VPS", c.spelValidatorVps);
    tekstUit("QM_SPEL_VALIDATOR_PC", c.spelValidatorPc);
    tekstUit("QM_BLOCKCYPHER_URL", c.blockCypherBaseUrl);
    aantalUit("QM_BRAIN_MAX_NODES", c.brainMaxNodes);
    aantalUit("QM_BRAIN_MAX_EDGES", c.brainMaxEdges);
    tekstUit("QM_REFERRAL_CODE", c.referralCode);
    tekstUit("QM_REFERRAL_LINK", c.referralLink);
    // Only ids already in the built-in table are looked up, so a variable for another chain has no
    // effect. The key "base" reads QM_CHAIN_BASE.
    for (auto it = c.chainEndpoints.begin(); it != c.chainEndpoints.end(); ++it) {
        const QByteArray name = "QM_CHAIN_" + it.key().toUpper().toLatin1();
        QStringList list;
        // Blank parts are dropped: "a, ,b" gives the endpoints a and b, in that order. A value of
        // only commas gives an empty list, and the built-in one stays.
        for (const QString &part : qEnvironmentVariable(name.constData()).split(u',', Qt::SkipEmptyParts))
            if (!part.trimmed().isEmpty())
                list.append(part.trimmed());
        if (!list.isEmpty())
            it.value() = list;
    }
    const QString lanes = qEnvironmentVariable("QM_KECCAK_LANES").trimmed();
    // Compared as text, so "2" or "08" leaves keccakLanes at 0, the widest path.
    if (lanes == QLatin1String("1") || lanes == QLatin1String("4") || lanes == QLatin1String("8"))
        c.keccakLanes = lanes.toInt();
    const QString caFile = qEnvironmentVariable("QM_EXTRA_CA_FILE").trimmed();
    if (!caFile.isEmpty())
        c.extraRoots = QSslCertificate::fromPath(caFile, QSsl::Pem);
    // Runs after the variables are in, as QM_RELAY_URL may end in a slash. evmdPublicUrl is left
    // alone because its path "/" belongs to it.
    c.relayUrl = zonderSlotstreep(c.relayUrl);
    return c;
}

Config Config::current()
{
    // Held until the return value has been copied, so a setProcess() or an ending Override on
    // another thread cannot change the source halfway.
    std::lock_guard guard(g_lock);
    if (g_override)
        return *g_override->_config;
    if (!g_process)
        g_process = fromEnvironment();
    return *g_process;
}

// While an Override is alive, current() does not show the new values; they appear once the last
// override has ended.
void Config::setProcess(const Config &config)
{
    std::lock_guard guard(g_lock);
    g_process = config;
}

void Config::addCommandLineOptions(QCommandLineParser &parser)
{
    for (const Optie &optie : opties)
        parser.addOption(QCommandLineOption(QString::fromLatin1(optie.name), QString::fromLatin1(optie.help),
                                            QStringLiteral("value")));
    parser.addOption(QCommandLineOption(QStringLiteral("onion-direct"),
                                        QStringLiteral("Tor runs as a system VPN: reach .onion names directly.")));
}

// Works on a copy, so a refused option keeps the value from the earlier layers: with "--node-port
// 70000" the node port stays as it was. When `problems` is null, refusals go unreported.
Config Config::withCommandLine(const QCommandLineParser &parser, QStringList *problems) const
{
    Config c = *this;
    for (const Optie &optie : opties) {
        const QString name = QString::fromLatin1(optie.name);
        if (!parser.isSet(name))
            continue;
        const QString value = parser.value(name).trimmed();
        if (optie.text) {
            if (value.isEmpty()) {
                if (problems)
                    problems->append(QStringLiteral("--") + name + QStringLiteral(" needs a value"));
                continue;
            }
            c.*(optie.text) = value;
        } else if (const auto port = poort(value)) {
            c.*(optie.port) = *port;
        } else if (problems) {
            problems->append(QStringLiteral("--") + name + QStringLiteral(" needs a port from 1 to 65535"));
        }
    }
    if (parser.isSet(QStringLiteral("onion-direct")))
        c.onionDirect = true;
    // Needed again, as --relay-url may have replaced the address that fromEnvironment() had
    // already trimmed.
    c.relayUrl = zonderSlotstreep(c.relayUrl);
    return c;
}

QString Config::nodeKeyPath() const
{
    return nodeKeyFile.isEmpty() ? AppFolder::nodeKeyFile() : nodeKeyFile;
}

QString Config::localNodeUrl() const
{
    return QStringLiteral("http://%1:%2/").arg(localHost).arg(nodePort);
}

QString Config::localHealthUrl(const QString &path) const
{
    // The path is joined on after both arg() calls, so a "%20" in it is not taken for a
    // placeholder. It must bring its own leading slash.
    return QStringLiteral("http://%1:%2").arg(localHost).arg(healthPort) + path;
}

QString Config::localAgentUrl(const QString &path) const
{
    return QStringLiteral("http://%1:%2").arg(localHost).arg(agentPort) + path;
}

OnionSettings Config::onion() const
{
    OnionSettings s;
    s.socksHost = socksHost;
    s.socksPort = socksPort;
    s.knownOnionHost = knownOnionHost;
    s.knownOnionPort = knownOnionPort;
    return s;
}

// Links this object in front of the current override. With A created first and B inside its scope,
// current() answers B, then A once B ends, then the process values once A ends.
Config::Override::Override(Config config) : _config(std::make_unique<Config>(std::move(config)))
{
    std::lock_guard guard(g_lock);
    _previous = g_override;
    g_override = this;
}

// Overrides must end in the reverse order of their creation: if an outer one ended first, the
// inner one would later put a pointer to a destroyed object back into g_override.
Config::Override::~Override()
{
    std::lock_guard guard(g_lock);
    g_override = _previous;
}

// The port follows the configuration in force at the call, Override included, while the host is
// the caller's and need not be serverHost.
QString OrvaneConfig::tlsUrl(const QString &host)
{
    return QStringLiteral("https://") + host + u':' + QString::number(Config::current().serverPort);
}

} // namespace qm
