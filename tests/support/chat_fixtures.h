#pragma once
// Two chat identities made from two public BIP-39 test phrases, shared by the chat tests.

#include "crypto/chat_identity.h"
#include "crypto/mnemonic.h"

#include <QDir>
#include <QFile>

#include <map>

namespace qm::test {

inline const char *kPhraseA = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                              "abandon about";
inline const char *kPhraseB = "legal winner thank year wave sausage worth useful legal winner thank yellow";

inline SecretBytes seedOf(const char *phrase)
{
    return mnemonicToSeed(SecretString(std::string(phrase)));
}

inline const ChatIdentity &alice()
{
    static const ChatIdentity id = ChatIdentity::fromSeed(seedOf(kPhraseA));
    return id;
}

inline const ChatIdentity &bob()
{
    static const ChatIdentity id = ChatIdentity::fromSeed(seedOf(kPhraseB));
    return id;
}

// The files of the chat store's folder and their bytes.
inline std::map<QString, QByteArray> chatFolderFiles(const QString &folder)
{
    std::map<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        file.open(QIODevice::ReadOnly);
        out[name] = file.readAll();
    }
    return out;
}

} // namespace qm::test
