#pragma once
// Every host, port and pin the application talks to, in one place. Each has a built-in default
// that an environment variable (QM_...) overrides; main() may lay command-line options over that
// (applyCommandLine). Code reads Config::current(); tests put their own values in place with
// Config::Override for the length of a scope and point the hosts at local peers.

#include "net/onion.h"

#include <QCommandLineParser>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <memory>

namespace qm {

struct Config {
    // The server's REST API (HTTPS, pinned certificate). The host is the default of the
    // preference "vps_host"; the port is always 5443 in the field.
    QString serverHost;            // QM_SERVER_HOST
    quint16 serverPort = 5443;     // QM_SERVER_PORT
    // SHA-256 of the server certificate's DER bytes, 64 hex digits (either case).
    QString serverCertSha256;      // QM_SERVER_PIN

    // The own chain's node on this machine: JSON-RPC on the node port, health on the health port.
    QString localHost;             // QM_LOCAL_HOST
    quint16 nodePort = 8645;       // QM_NODE_PORT
    quint16 healthPort = 8765;     // QM_HEALTH_PORT
    // The local agent.
    quint16 agentPort = 4555;      // QM_AGENT_PORT
    // The node key file; empty means AppFolder::nodeKeyFile().
    QString nodeKeyFile;           // QM_NODE_KEY_FILE
    // The port of the own node's onion service.
    quint16 nodeOnionPort = 8645;  // QM_NODE_ONION_PORT

    // The relay: "https://host[:port]" without a trailing slash; paths "/quenmark/rpc" and
    // "/quenmark/snapshot?blocks=8" follow it.
    QString relayUrl;              // QM_RELAY_URL

    // The evmd chain: the public JSON-RPC endpoint (full URL, path "/") and its onion service.
    QString evmdPublicUrl;         // QM_EVMD_URL
    QString evmdOnionHost;         // QM_EVMD_ONION
    quint16 evmdOnionPort = 80;    // QM_EVMD_ONION_PORT

    // The Tor proxy and the diagnosis' well-known onion.
    QString socksHost;             // QM_SOCKS_HOST
    quint16 socksPort = 9050;      // QM_SOCKS_PORT
    QString knownOnionHost;        // QM_KNOWN_ONION
    quint16 knownOnionPort = 80;   // QM_KNOWN_ONION_PORT
    // Tor runs as a system VPN here (Orbot's VPN mode), so the system itself may resolve and route
    // ".onion" names. Off by default: without it an onion name never reaches the system resolver
    // (RFC 7686), and a missing SOCKS port is simply "no Tor".
    bool onionDirect = false;      // QM_ONION_DIRECT ("1", "true", "yes" or "on")

    // The world web page's host (HTTPS, default port).
    QString worldHost;             // QM_WORLD_HOST
    // Where the sign-in client's connections to the world host go instead of the host's own
    // address: empty in the field. The URL, the Host header and the certificate's name stay the
    // world host's, so only the address changes (tests point it at a loopback server).
    QString worldConnectHost;      // QM_WORLD_CONNECT_HOST
    quint16 worldConnectPort = 443;  // QM_WORLD_CONNECT_PORT
    // The games on evmd: the city-list root the company game must hold ("0x" + 64 lower-case hex
    // digits; it is the root of the shipped assets/spel_steden.json, and a deployed list replaces
    // file and setting together), and the operators of the two validators the game offers (the
    // first is the one a player who chose none stakes with).
    QString spelStadWortel;        // QM_SPEL_STAD_ROOT
    // The facility economy's city root: what its contract's CITY_ROOT() answers and the world
    // server's proofs lead to. No built-in list: without the deployed value every city is refused.
    QString spelStad5Wortel;       // QM_SPEL5_STAD_ROOT
    QString spelValidatorVps;      // QM_SPEL_VALIDATOR_VPS
    QString spelValidatorPc;       // QM_SPEL_VALIDATOR_PC
    // The exchange referral that the trader's GET STARTED page offers to copy: the code and the
    // exchange's partner link for it. The built-in values are placeholders until the owner gives
    // the real ones; both are shown and copied exactly as set.
    QString referralCode;          // QM_REFERRAL_CODE
    QString referralLink;          // QM_REFERRAL_LINK
    // The price service's base address, ending in "/api/v3".
    QString priceBaseUrl;          // QM_PRICE_URL
    // The BlockCypher API base address (paths "/v1/..." follow it).
    QString blockCypherBaseUrl;    // QM_BLOCKCYPHER_URL
    // The endpoints of the built-in chains of the chain list, by chain id ("base", "bitcoin",
    // "solana", ...): the first endpoint, then the reserves in order. QM_CHAIN_<ID> (the id in
    // upper case) replaces one chain's list with a comma-separated one.
    QHash<QString, QStringList> chainEndpoints;

    // The native pool library: empty for its platform file name in the executable's folder, else a
    // path (a relative one counts from that folder). It is always opened by absolute path, never
    // found through the platform's search order. Tests point it at the build output.
    QString poolLibrary;

    // How many Keccak states the proof-of-work stamp search hashes at once: 1, 4 or 8
    // (crypto/keccak_lanes.h). 0 takes the widest path this processor has, and so does a path it
    // lacks. Other values in the environment are ignored. For tests and benchmarks.
    int keccakLanes = 0;           // QM_KECCAK_LANES

    // The largest system map the brain screen lays out: a graph document with more nodes or
    // edges keeps the map that is shown (the layout's cost grows with the square of the nodes).
    int brainMaxNodes = 2000;      // QM_BRAIN_MAX_NODES
    int brainMaxEdges = 10000;     // QM_BRAIN_MAX_EDGES

    // Extra roots the plain HTTPS client trusts besides the system's (tests give their CA).
    // QM_EXTRA_CA_FILE names a PEM file of them.
    QList<QSslCertificate> extraRoots;

    // The built-in defaults, without the environment.
    static Config defaults();
    // The defaults with the QM_... environment variables laid over them; a variable that is set
    // but empty or (for a port) not a number from 1 to 65535 is ignored.
    static Config fromEnvironment();

    // The values in use: an override, else the process values (set by main), else fromEnvironment().
    static Config current();
    // Replaces the process values (main, after parsing its options).
    static void setProcess(const Config &config);

    // Options "--server-host", "--server-pin", "--relay-url", "--evmd-url", "--evmd-onion",
    // "--socks-host", "--socks-port", "--node-port", "--world-host", "--node-key-file", and the
    // switch "--onion-direct".
    static void addCommandLineOptions(QCommandLineParser &parser);
    // This configuration with the options that were given laid over it. Unusable values (an empty
    // text, a port that is not 1..65535) are left out and named in `problems`.
    Config withCommandLine(const QCommandLineParser &parser, QStringList *problems = nullptr) const;

    // The node key file in use.
    QString nodeKeyPath() const;
    // "http://" + localHost + ":" + port + "/" (the local node), and the same for the health port.
    QString localNodeUrl() const;
    QString localHealthUrl(const QString &path) const;
    QString localAgentUrl(const QString &path) const;
    // The Tor settings of the onion transport.
    OnionSettings onion() const;

    class Override {
    public:
        explicit Override(Config config);
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        Override *_previous;
        std::unique_ptr<Config> _config;   // Config is not complete here
        friend struct Config;
    };
};

} // namespace qm
