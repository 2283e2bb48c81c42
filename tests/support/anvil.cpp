/*
 * Runs a local EVM node as a child process and speaks JSON-RPC to it over HTTP in calls that block
 * the caller. Construction picks a port, launches the program and polls it for its chain id, so a
 * test holds an object only once the node has answered. Every request goes through jsonRpcCall,
 * which waits in a local event loop; jsonRpc adds the step that turns an "error" member into an
 * exception. The port and the process handle are the state shared by starting, calling and
 * stopping.
 */
#include "anvil.h"
#include "http_test_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <sstream>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace qm::test {

// what() carries code and text together, as in "JSON-RPC error -32601: Method not found", while
// `message` keeps the node's text alone for tests that compare it.
RpcCallError::RpcCallError(std::int64_t code_, const std::string &message_, nlohmann::json data_)
    : std::runtime_error("JSON-RPC error " + std::to_string(code_) + ": " + message_),
      code(code_), message(message_), data(std::move(data_))
{
}

nlohmann::json jsonRpcCall(const QString &url, const std::string &method, const nlohmann::json &params,
                           std::chrono::milliseconds limit)
{
    // Ids count up across all calls of the program, whichever URL they go to.
    static std::int64_t nextId = 1;
    const nlohmann::json request = {{"jsonrpc", "2.0"}, {"id", nextId++}, {"method", method}, {"params", params}};

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy); // loopback only, whatever the environment says
    QNetworkRequest httpRequest{QUrl(url)};
    httpRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = manager.post(httpRequest, QByteArray::fromStdString(request.dump()));

    QEventLoop loop;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    // abort() makes the reply emit finished(), which ends the loop below, so the flag is what
    // tells a time-out from an ordinary network error.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(limit);
    // A reply that is already finished will not emit finished() again, and the loop would then run
    // until the timer fired.
    if (!reply->isFinished())
        loop.exec();
    timer.stop();

    const QByteArray body = reply->readAll();
    const auto error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();
    if (timedOut)
        throw std::runtime_error(method + " to " + url.toStdString() + " timed out");
    // An HTTP error status also sets `error`, but its body may still hold a JSON-RPC answer. Only
    // a failure without a body ends here; the rest is left to the parser.
    if (error != QNetworkReply::NoError && body.isEmpty())
        throw std::runtime_error(method + " to " + url.toStdString() + " failed: " + errorText.toStdString());
    // With exceptions switched off, bad JSON comes back as a discarded value, so the error below
    // can quote the start of the body.
    auto answer = nlohmann::json::parse(body.toStdString(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        throw std::runtime_error(method + ": not a JSON-RPC answer: " + body.left(300).toStdString());
    return answer;
}

nlohmann::json jsonRpc(const QString &url, const std::string &method, const nlohmann::json &params,
                       std::chrono::milliseconds limit)
{
    auto answer = jsonRpcCall(url, method, params, limit);
    // An "error" member that is null counts as success. Members missing from an error object fall
    // back to 0, an empty text and null.
    if (answer.contains("error") && !answer["error"].is_null()) {
        const auto &e = answer["error"];
        throw RpcCallError(e.value("code", std::int64_t{0}), e.value("message", std::string()),
                           e.value("data", nlohmann::json()));
    }
    return answer.value("result", nlohmann::json());
}

nlohmann::json waitForReceipt(const QString &rpcUrl, const std::string &hash)
{
    // The deadline is looked at only between requests: the node is asked at least once, and a slow
    // request can run past the 20 s up to its own limit.
    const QDeadlineTimer deadline(std::chrono::seconds(20));
    for (;;) {
        nlohmann::json receipt = jsonRpc(rpcUrl, "eth_getTransactionReceipt", nlohmann::json::array({hash}));
        if (receipt.is_object())
            return receipt;
        if (deadline.hasExpired())
            throw std::runtime_error("no receipt for " + hash);
        // This sleep blocks the thread, so the test's own timers and sockets stand still between
        // requests; AnvilPeer::receipt() keeps them running instead.
        QThread::msleep(20);
    }
}

BigInt quantity(const nlohmann::json &value)
{
    if (!value.is_string())
        throw std::runtime_error("not a quantity: " + value.dump());
    std::string text = value.get<std::string>();
    // At least one digit must follow the prefix, so a bare "0x" is refused, while "0x1f" passes
    // and gives 31.
    if (text.rfind("0x", 0) != 0 || text.size() < 3)
        throw std::runtime_error("not a quantity: " + text);
    return BigInt(text); // cpp_int reads "0x..." as hexadecimal
}

std::string toQuantity(const BigInt &value)
{
    std::stringstream out;
    out << std::hex << std::showbase << std::nouppercase << value;
    const std::string text = out.str();
    // 31 prints as "0x1f". The test for "0" covers a stream that writes zero without its base
    // prefix, which quantity() would refuse.
    return text == "0" ? "0x0" : text;
}

// --- AnvilPeer

const std::array<DevAccount, 10> &AnvilPeer::devAccounts()
{
    static const std::array<DevAccount, 10> accounts = {{
        {"ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80", "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266"},
        {"59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d", "0x70997970C51812dc3A010C7d01b50e0d17dc79C8"},
        {"5de4111afa1a4b94908f83103eb1f1706367c2e68ca870fc3fb9a804cdab365a", "0x3C44CdDdB6a900fa2b585dd299e03d12FA4293BC"},
        {"7c852118294e51e653712a81e05800f419141751be58f605c371e15141b007a6", "0x90F79bf6EB2c4f870365E785982E1f101E93b906"},
        {"47e179ec197488593b187f80a00eb0da91f1b9d0b13f8733639f19c30a34926a", "0x15d34AAf54267DB7D7c367839AAf71A00a2C6A65"},
        {"8b3a350cf5c34c9194ca85829a2df0ec3153be0318b5e2d3348e872092edffba", "0x9965507D1a55bcC2695C58ba16FB37d819B0A4dc"},
        {"92db14e403b83dfe3df233f83dfa3a0d7096f21ca9b0d6d6b8d88b2b4ec1564e", "0x976EA74026E726554dB657fA54763abd0C3a0aa9"},
        {"4bbbf85ce3377467afe5d46f804f221813b2bb87f24d81f60f1fcdbf7cbf4356", "0x14dC79964da2C08b23698B3D3cc7Ca32193d9955"},
        {"dbda1821b80551c9d65939329250298aa3472ba22feea921c0cf5d620ea67b97", "0x23618e81E3f5cdF7f54C3d65f7FBc0aBf5B21E8f"},
        {"2a871d0798f97d79848a013d4936a73bf4cc922c825d33c1cf7073dff6d409c6", "0xa0Ee7A142d267C1f36714E4a8F75612F20a79720"},
    }};
    return accounts;
}

// The path is not checked here, not even one from the environment; the constructor does that. Any
// processor other than arm64 is mapped to amd64, so x86_64 Linux ends in
// "anvil-linux-amd64/bin/anvil".
QString AnvilPeer::binaryPath()
{
    const QString fromEnvironment = qEnvironmentVariable("QM_ANVIL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString arch = QSysInfo::currentCpuArchitecture();
    const QString cpu = arch == QLatin1String("arm64") ? QStringLiteral("arm64") : QStringLiteral("amd64");
#if defined(Q_OS_WIN)
    const QString package = QStringLiteral("win32-") + cpu;
    const QString program = QStringLiteral("anvil.exe");
#elif defined(Q_OS_MACOS)
    const QString package = QStringLiteral("darwin-") + cpu;
    const QString program = QStringLiteral("anvil");
#else
    const QString package = QStringLiteral("linux-") + cpu;
    const QString program = QStringLiteral("anvil");
#endif
    return QStringLiteral(QM_PEERS_DIR) + QStringLiteral("/node_modules/@foundry-rs/anvil-") + package
        + QStringLiteral("/bin/") + program;
}

AnvilPeer::AnvilPeer(std::int64_t chainId, QStringList extraArgs) : _chainId(chainId)
{
    const QString program = binaryPath();
    // Checked before the attempts, since a missing program would fail each of them in the same
    // way.
    if (!QFileInfo(program).isExecutable()) {
        throw std::runtime_error("anvil is not installed at " + program.toStdString()
                                 + " (scripts/install-deps installs the test peers)");
    }
    // A port found free may be taken again before anvil binds it: try a few.
    QString failure;
    // A failed tryStart() leaves no process behind and sets `failure`, so each round starts afresh
    // on a newly chosen port and the exception reports the last round's reason.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (tryStart(extraArgs, failure))
            return;
    }
    throw std::runtime_error("anvil did not start: " + failure.toStdString());
}

AnvilPeer::~AnvilPeer()
{
    stop();
}

QString AnvilPeer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

bool AnvilPeer::tryStart(const QStringList &extraArgs, QString &failure)
{
    // Set before anything is sent, because url() is built from it.
    _port = freePort();

    _process = std::make_unique<QProcess>();
    _process->setProgram(binaryPath());
    QStringList args{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--port"), QString::number(_port),
                     QStringLiteral("--chain-id"), QString::number(_chainId),
                     QStringLiteral("--accounts"), QStringLiteral("10"),
                     QStringLiteral("--quiet"),
                     // A kept chain is taken up again in one request (anvil_loadState), and its
                     // state grows past the 2 MB anvil takes in one by default with a few files
                     // sent in the chat: loopback peers of ours, nothing to guard against.
                     QStringLiteral("--no-request-size-limit")};
    args += extraArgs;
    _process->setArguments(args);
    // Only standard output is dropped. Standard error stays readable, as it supplies the reason
    // when anvil ends early.
    _process->setStandardOutputFile(QProcess::nullDevice());
#ifdef Q_OS_LINUX
    // anvil goes with the test program even when the program dies without cleaning up. It has a
    // process group of its own, so that a Ctrl-C in the terminal reaches it only through the
    // program (the demo network keeps the chain's state before it stops anvil).
    _process->setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setpgid(0, 0);
    });
#endif
    // On Linux the parent-death signal follows the thread that starts the child, not the whole
    // program: a peer started on a worker thread is told to end when that thread does.
    _process->start();
    if (!_process->waitForStarted(10000)) {
        failure = _process->errorString();
        _process.reset();
        return false;
    }

    const QDeadlineTimer deadline(std::chrono::seconds(30));
    // Compared as JSON text, so it must have the form the node sends: chain id 79793 is "0x137b1".
    const nlohmann::json wanted = toQuantity(_chainId);
    while (!deadline.hasExpired()) {
        // An anvil that has already ended, for instance because it could not bind its port, is
        // reported at once instead of using up the 30 s.
        if (_process->state() != QProcess::Running) {
            failure = QString::fromUtf8(_process->readAllStandardError()).trimmed();
            if (failure.isEmpty())
                failure = QStringLiteral("anvil ended with code %1").arg(_process->exitCode());
            _process.reset();
            return false;
        }
        try {
            // The short limit brings control back to the process check above when something
            // accepts the connection but does not answer. An RPC error is caught below like a
            // refused connection, and leads to another try.
            const auto id = jsonRpc(url(), "eth_chainId", nlohmann::json::array(), std::chrono::seconds(2));
            // The chain id alone proves little, since another anvil with the same id may hold the
            // port. The port must also belong to the process started here, or the test would talk
            // to a foreign chain.
            if (id == wanted && listensOn(_process->processId(), _port))
                return true;
            if (id == wanted) {
                failure = QStringLiteral("port %1 was taken by another program").arg(_port);
                stop();
                return false;
            }
            failure = QStringLiteral("anvil answers with chain id ") + QString::fromStdString(id.dump());
            stop();
            return false;
        } catch (const std::exception &) {
            // Not listening yet.
        }
        // Serves as the pause between tries, and returns early if anvil ends meanwhile.
        _process->waitForFinished(50);
    }
    failure = QStringLiteral("anvil did not answer within 30 s");
    stop();
    return false;
}

// May be called with no process, as after a failed start. Anvil gets 5 s to end by itself before
// it is killed, and the handle is dropped last because destroying a QProcess that still runs kills
// it.
void AnvilPeer::stop()
{
    if (!_process)
        return;
    if (_process->state() != QProcess::NotRunning) {
        _process->terminate();
        if (!_process->waitForFinished(5000)) {
            _process->kill();
            _process->waitForFinished(5000);
        }
    }
    _process.reset();
}

// For tests that expect a refusal: the "error" member stays in the returned object, where rpc()
// would throw.
nlohmann::json AnvilPeer::call(const std::string &method, const nlohmann::json &params) const
{
    return jsonRpcCall(url(), method, params);
}

nlohmann::json AnvilPeer::rpc(const std::string &method, const nlohmann::json &params) const
{
    return jsonRpc(url(), method, params);
}

BigInt AnvilPeer::balance(const QString &address) const
{
    // nlohmann turns these braces into an array, not an object, because the elements are plain
    // strings and not pairs.
    return quantity(rpc("eth_getBalance", {address.toStdString(), "latest"}));
}

nlohmann::json AnvilPeer::receipt(const std::string &txHash, std::chrono::milliseconds limit) const
{
    const QDeadlineTimer deadline(limit);
    for (;;) {
        auto found = rpc("eth_getTransactionReceipt", nlohmann::json::array({txHash}));
        // The reply is checked before the deadline, so even a limit of zero asks once. An RPC
        // error is not retried; it leaves as an exception.
        if (!found.is_null() || deadline.hasExpired())
            return found;
        // Waiting in an event loop lets the test's own timers, sockets and tasks go on, so code
        // under test can run during the wait.
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace qm::test
