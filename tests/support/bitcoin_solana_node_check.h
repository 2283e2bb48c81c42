#pragma once
// Runs one of the node scripts in tests/peers/scripts (a second implementation from the npm
// registry: bitcoinjs-lib, @solana/web3.js) with a JSON object on stdin and returns its JSON answer.
// QM_NODE is the node that the build found (and compiles the test contracts with).

#include <QProcess>
#include <QString>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace qm::test {

inline nlohmann::json runNodeCheck(const QString &script, const nlohmann::json &input)
{
    const QString peers = QStringLiteral(QM_SOURCE_DIR "/tests/peers");
    QProcess node;
    node.setWorkingDirectory(peers);
    node.start(QStringLiteral(QM_NODE), {peers + QStringLiteral("/scripts/") + script});
    if (!node.waitForStarted(10000))
        throw std::runtime_error("node did not start");
    const std::string text = input.dump();
    node.write(text.data(), qint64(text.size()));
    node.closeWriteChannel();
    if (!node.waitForFinished(60000))
        throw std::runtime_error("node did not finish");
    const QByteArray out = node.readAllStandardOutput();
    if (node.exitCode() != 0 || out.isEmpty())
        throw std::runtime_error("node failed: " + node.readAllStandardError().toStdString());
    auto answer = nlohmann::json::parse(out.toStdString());
    if (answer.contains("error"))
        throw std::runtime_error("node check refused its input: " + answer["error"].dump());
    return answer;
}

} // namespace qm::test
