// The settings of hosts and ports: built-in defaults, the environment over them, command-line
// options over that, and scoped overrides for tests.

#include "config/config.h"
#include "config/server.h"
#include "platform/app_folder.h"

#include <QCommandLineParser>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Sets an environment variable for the length of a scope.
class EnvVar {
public:
    // The old state has to be read before the body overwrites it, which the initialiser list
    // guarantees.
    EnvVar(const char *name, const QByteArray &value) : _name(name), _had(qEnvironmentVariableIsSet(name)),
                                                        _old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvVar()
    {
        // qgetenv gives an empty array both for an unset and for an empty variable, so _had
        // decides whether to put a value back or remove the variable.
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals passed in
    // these tests do.
    const char *_name;
    bool _had;
    QByteArray _old;
};

TEST(Config, DefaultsCarryTheFixedPorts)
{
    const Config c = Config::defaults();
    EXPECT_EQ(c.serverPort, 5443);
    EXPECT_EQ(c.nodePort, 8645);
    EXPECT_EQ(c.nodeOnionPort, 8645);
    EXPECT_EQ(c.healthPort, 8765);
    EXPECT_EQ(c.agentPort, 4555);
    EXPECT_EQ(c.socksPort, 9050);
    EXPECT_EQ(c.evmdOnionPort, 80);
    EXPECT_EQ(c.localHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c.socksHost, QStringLiteral("127.0.0.1"));
    // Hosts and addresses are checked for shape only, so a default can move to another server
    // without a change here, while the ports above are pinned to exact numbers.
    EXPECT_FALSE(c.serverHost.isEmpty());
    EXPECT_TRUE(c.relayUrl.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(c.evmdPublicUrl.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(c.priceBaseUrl.endsWith(QStringLiteral("/api/v3")));
    // No built-in pin: the pinned client accepts nothing until the deployed server's pin is set.
    EXPECT_TRUE(c.serverCertSha256.isEmpty());
    EXPECT_TRUE(c.extraRoots.isEmpty());
    EXPECT_EQ(c.brainMaxNodes, 2000);
    EXPECT_EQ(c.brainMaxEdges, 10000);
    // The referral is the owner's to give: until then the built-in values say they are placeholders.
    EXPECT_TRUE(c.referralCode.contains(QStringLiteral("PLACEHOLDER")));
    EXPECT_TRUE(c.referralLink.contains(QStringLiteral("PLACEHOLDER")));
}

TEST(Config, EnvironmentOverridesDefaults)
{
    // The spaces around the address are there to be trimmed; the expected value below has none.
    EnvVar host("QM_SERVER_HOST", "  10.1.2.3 ");
    EnvVar relay("QM_RELAY_URL", "https://127.0.0.1:4431/");
    EnvVar socks("QM_SOCKS_PORT", "19050");
    EnvVar node("QM_NODE_PORT", "18645");
    EnvVar pin("QM_SERVER_PIN", "ABCDEF");
    EnvVar maxNodes("QM_BRAIN_MAX_NODES", " 500 ");
    // Zero is a usable count and must come through as 0, unlike a port, where 0 falls back to the
    // default.
    EnvVar maxEdges("QM_BRAIN_MAX_EDGES", "0");
    EnvVar code("QM_REFERRAL_CODE", "QM7979");
    // The query and the angle brackets must arrive unchanged: the setting is carried as plain
    // text, neither escaped nor cut.
    EnvVar link("QM_REFERRAL_LINK", "https://partner.example/r?code=QM7979&x=<b>1</b>");
    const Config c = Config::fromEnvironment();
    EXPECT_EQ(c.brainMaxNodes, 500);
    EXPECT_EQ(c.brainMaxEdges, 0);
    EXPECT_EQ(c.referralCode, QStringLiteral("QM7979"));
    EXPECT_EQ(c.referralLink, QStringLiteral("https://partner.example/r?code=QM7979&x=<b>1</b>"));
    EXPECT_EQ(c.serverHost, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(c.relayUrl, QStringLiteral("https://127.0.0.1:4431"));   // no trailing slash
    EXPECT_EQ(c.socksPort, 19050);
    EXPECT_EQ(c.nodePort, 18645);
    EXPECT_EQ(c.serverCertSha256, QStringLiteral("ABCDEF"));
    // The address joins the default local host with the port from QM_NODE_PORT, so an override of
    // the port alone is enough to move it.
    EXPECT_EQ(c.localNodeUrl(), QStringLiteral("http://127.0.0.1:18645/"));
}

TEST(Config, UnusableEnvironmentValuesAreIgnored)
{
    const Config defaults = Config::defaults();
    // 0 and 65536 lie just outside the range 1 to 65535, and "90x" shows that a number with
    // something behind it is refused whole, not read as 90.
    for (const char *bad : {"", "   ", "0", "65536", "-1", "90x", "nine"}) {
        // Lives for one round of the loop, so the variable is back in its earlier state before the
        // next value is set.
        EnvVar port("QM_SOCKS_PORT", bad);
        EXPECT_EQ(Config::fromEnvironment().socksPort, defaults.socksPort) << bad;
    }
    for (const char *bad : {"", "-1", "2e3", "many"}) {
        EnvVar count("QM_BRAIN_MAX_NODES", bad);
        EXPECT_EQ(Config::fromEnvironment().brainMaxNodes, defaults.brainMaxNodes) << bad;
    }
    for (const char *blank : {"", "   "}) {
        EnvVar host("QM_WORLD_HOST", blank);
        EXPECT_EQ(Config::fromEnvironment().worldHost, defaults.worldHost) << '"' << blank << '"';
    }
}

TEST(Config, CommandLineOverridesAndReportsBadValues)
{
    QCommandLineParser parser;
    Config::addCommandLineOptions(parser);
    // The first string stands for the program name, as in argv. The test stops here if parsing
    // fails, since the checks below would then say nothing about the overrides.
    ASSERT_TRUE(parser.parse({QStringLiteral("quenmark"), QStringLiteral("--server-host"), QStringLiteral("vps.test"),
                              QStringLiteral("--socks-port"), QStringLiteral("9150"), QStringLiteral("--node-port"),
                              QStringLiteral("70000"), QStringLiteral("--relay-url"), QStringLiteral("https://r.test//"),
                              QStringLiteral("--world-host="), QStringLiteral("--server-pin"), QStringLiteral("00ff")}));
    QStringList problems;
    // Starts from the defaults and not from the environment, so variables set on the machine
    // running the tests can't shift the expected values.
    const Config c = Config::defaults().withCommandLine(parser, &problems);
    EXPECT_EQ(c.serverHost, QStringLiteral("vps.test"));
    EXPECT_EQ(c.socksPort, 9150);
    EXPECT_EQ(c.nodePort, 8645);                                  // 70000 is no port
    // Both trailing slashes are gone, not just one.
    EXPECT_EQ(c.relayUrl, QStringLiteral("https://r.test"));
    EXPECT_EQ(c.worldHost, Config::defaults().worldHost);         // an empty value changes nothing
    EXPECT_EQ(c.serverCertSha256, QStringLiteral("00ff"));
    // The whole list is compared, so the order counts and the accepted options must add no line of
    // their own. A refused value is reported and the earlier setting stays.
    EXPECT_EQ(problems, (QStringList{QStringLiteral("--node-port needs a port from 1 to 65535"),
                                     QStringLiteral("--world-host needs a value")}));
}

// Reaching onion names straight through the system is the user's word that Tor is the system's
// network: off unless the variable or the switch says so.
TEST(Config, DirectOnionIsOffUnlessSaid)
{
    EXPECT_FALSE(Config::defaults().onionDirect);
    // This reads the environment the tests were started in, so QM_ONION_DIRECT must not be
    // switched on there.
    EXPECT_FALSE(Config::fromEnvironment().onionDirect);
    // Case and surrounding spaces don't matter, as " ON " shows, and a word that isn't recognised
    // counts as off, so a typing error can't turn direct access on.
    const struct {
        const char *value;
        bool on;
    } cases[] = {{"1", true}, {"true", true}, {" ON ", true}, {"yes", true},
                 {"0", false}, {"off", false}, {"", false}, {"maybe", false}};
    for (const auto &c : cases) {
        EnvVar direct("QM_ONION_DIRECT", c.value);
        EXPECT_EQ(Config::fromEnvironment().onionDirect, c.on) << c.value;
    }

    QCommandLineParser parser;
    Config::addCommandLineOptions(parser);
    ASSERT_TRUE(parser.parse({QStringLiteral("quenmark")}));
    // The list of problems is optional and left out here.
    EXPECT_FALSE(Config::defaults().withCommandLine(parser).onionDirect);
    QCommandLineParser withSwitch;
    Config::addCommandLineOptions(withSwitch);
    ASSERT_TRUE(withSwitch.parse({QStringLiteral("quenmark"), QStringLiteral("--onion-direct")}));
    EXPECT_TRUE(Config::defaults().withCommandLine(withSwitch).onionDirect);
}

// The stamp search's Keccak path: 0 (the widest the processor has) unless a path is named.
TEST(Config, KeccakLanesOnlyNamePaths)
{
    EXPECT_EQ(Config::defaults().keccakLanes, 0);
    // Just 1, 4 and 8 name a path. Numbers such as 2 and 16 aren't rounded to a neighbour but give
    // 0, the automatic choice.
    const struct {
        const char *value;
        int lanes;
    } cases[] = {{"1", 1}, {"4", 4}, {" 8 ", 8}, {"", 0}, {"0", 0}, {"2", 0}, {"16", 0}, {"-4", 0}, {"eight", 0}};
    for (const auto &c : cases) {
        EnvVar lanes("QM_KECCAK_LANES", c.value);
        EXPECT_EQ(Config::fromEnvironment().keccakLanes, c.lanes) << '"' << c.value << '"';
    }
}

TEST(Config, OverridesNestAndUndo)
{
    // Later checks compare with this copy and not with the defaults, because another configuration
    // may already be in force when the test starts.
    const Config before = Config::current();
    Config a = before;
    a.serverPort = 1111;
    {
        Config::Override outer(a);
        EXPECT_EQ(Config::current().serverPort, 1111);
        Config b = a;
        b.serverPort = 2222;
        {
            Config::Override inner(b);
            EXPECT_EQ(Config::current().serverPort, 2222);
        }
        // Leaving the inner scope brings back the outer override's 1111, not the configuration
        // from before both. Overrides therefore have to end in the reverse order of their start,
        // which nested scopes ensure.
        EXPECT_EQ(Config::current().serverPort, 1111);
    }
    EXPECT_EQ(Config::current().serverPort, before.serverPort);
}

TEST(Config, TlsUrlIsSchemeHostAndServerPort)
{
    Config c = Config::defaults();
    // Puts the defaults in force for this scope, so that the expected port 5443 doesn't depend on
    // the configuration of the run.
    Config::Override use(c);
    EXPECT_EQ(OrvaneConfig::tlsUrl(QStringLiteral("vps.example")), QStringLiteral("https://vps.example:5443"));
    EXPECT_EQ(OrvaneConfig::tlsUrl(QStringLiteral("10.0.0.7")), QStringLiteral("https://10.0.0.7:5443"));
}

TEST(Config, NodeKeyFileDefaultsToTheApplicationFolder)
{
    QTemporaryDir dir;
    // Moves the application folder to the temporary directory, so the expected path can be built
    // from dir and no real user folder is involved.
    AppFolder::Override folder(dir.path());
    Config c = Config::defaults();
    EXPECT_EQ(c.nodeKeyPath(), dir.path() + QStringLiteral("/apps/Quenmark/keys/network.key"));
    // A path set by hand is returned as it stands, without the application folder in front.
    c.nodeKeyFile = QStringLiteral("/elsewhere/network.key");
    EXPECT_EQ(c.nodeKeyPath(), QStringLiteral("/elsewhere/network.key"));
}

TEST(Config, OnionSettingsFollowTheConfig)
{
    Config c = Config::defaults();
    c.socksHost = QStringLiteral("127.0.0.2");
    c.socksPort = 9150;
    c.knownOnionHost = QStringLiteral("known.onion");
    const OnionSettings s = c.onion();
    EXPECT_EQ(s.socksHost, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(s.socksPort, 9150);
    EXPECT_EQ(s.knownOnionHost, QStringLiteral("known.onion"));
    // No port is set above, so 80 is what applies when only the host is named.
    EXPECT_EQ(s.knownOnionPort, 80);
}

} // namespace
