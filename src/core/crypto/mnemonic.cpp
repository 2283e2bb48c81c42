#include "crypto/mnemonic.h"

#include "platform/random_source.h"

#include <QFile>
#include <QStringView>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

// The word list lives in qm_core's resources. qm_core is a static library, so nothing would pull
// the resource's object file into a program unless some code names it: this call does, and it
// registers the resource before the first read. It must sit outside any namespace.
static void initBip39WordlistResource()
{
    Q_INIT_RESOURCE(bip39_wordlist);
}

namespace qm {

namespace {

constexpr int kWordCount = 2048;
constexpr int kIterations = 2048;
constexpr std::size_t kSeedSize = 64;

struct WordList {
    QStringList words;
    // (word, position) sorted by word, for lookups that need no copy of the typed word.
    std::vector<std::pair<QString, int>> sorted;
};

WordList loadWordList()
{
    initBip39WordlistResource();
    QFile file(QStringLiteral(":/qm/wordlists/bip39-english.txt"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the BIP-39 word list is missing from the application's resources");
    WordList list;
    const QString text = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (!line.isEmpty())
            list.words.append(line.toString());
    }
    for (int i = 0; i < list.words.size(); ++i)
        list.sorted.emplace_back(list.words[i], i);
    std::sort(list.sorted.begin(), list.sorted.end());
    const bool distinct = std::adjacent_find(list.sorted.begin(), list.sorted.end(), [](const auto &a, const auto &b) {
                              return a.first == b.first;
                          }) == list.sorted.end();
    if (list.words.size() != kWordCount || !distinct)
        throw std::runtime_error("the BIP-39 word list in the application's resources is damaged");
    return list;
}

const WordList &wordList()
{
    // A function-local static is initialised once, even when threads ask at the same time.
    static const WordList list = loadWordList();
    return list;
}

int positionOf(QStringView word)
{
    const auto &sorted = wordList().sorted;
    auto it = std::lower_bound(sorted.begin(), sorted.end(), word,
                               [](const std::pair<QString, int> &entry, QStringView w) { return QStringView(entry.first) < w; });
    if (it != sorted.end() && QStringView(it->first) == word)
        return it->second;
    return -1;
}

// Overwrites the characters of a text that held part of a phrase.
void wipeText(QString &text) noexcept
{
    if (!text.isEmpty())
        wipe(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

void wipeBytes(QByteArray &bytes) noexcept
{
    if (!bytes.isEmpty())
        wipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

// The normalised phrase as a Qt text; the caller wipes it.
QString normalisedText(const SecretString &phrase)
{
    QString raw = QString::fromUtf8(phrase.str().data(), static_cast<qsizetype>(phrase.size()));
    QString simple = raw.simplified();
    wipeText(raw);
    QString lower = simple.toLower();
    wipeText(simple);
    return lower;
}

std::array<std::uint8_t, 32> sha256(ByteView data)
{
    std::array<std::uint8_t, 32> out{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, EVP_sha256(), nullptr) != 1 || size != out.size())
        throw std::runtime_error("SHA-256 failed");
    return out;
}

bool isEntropySize(std::size_t bytes)
{
    return bytes >= 16 && bytes <= 32 && bytes % 4 == 0;
}

MnemonicException countError(qsizetype words)
{
    return MnemonicException(QStringLiteral("a recovery phrase has 12, 15, 18, 21 or 24 words — this one has ")
                             + QString::number(words));
}

} // namespace

const QStringList &bip39EnglishWords()
{
    return wordList().words;
}

SecretString _normalise(const SecretString &text)
{
    QString normal = normalisedText(text);
    QByteArray utf8 = normal.toUtf8();
    wipeText(normal);
    SecretString out(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    wipeBytes(utf8);
    return out;
}

SecretString generateMnemonic(int strength)
{
    if (strength < 128 || strength > 256 || strength % 32 != 0)
        throw MnemonicException(QStringLiteral("strength must be 128, 160, 192, 224 or 256 bits"));
    const SecretBytes entropy = RandomSource::current().secretBytes(static_cast<std::size_t>(strength / 8));
    return entropyToMnemonic(entropy);
}

SecretString entropyToMnemonic(ByteView entropy)
{
    if (!isEntropySize(entropy.size()))
        throw MnemonicException(QStringLiteral("entropy must be 16, 20, 24, 28 or 32 bytes"));
    const QStringList &words = wordList().words;

    // The entropy's bits, then its checksum: the first (bits / 32) bits of its SHA-256 digest, which
    // never exceed one byte.
    std::array<std::uint8_t, 33> bits{};
    std::copy(entropy.begin(), entropy.end(), bits.begin());
    auto digest = sha256(entropy);
    bits[entropy.size()] = digest[0];
    const std::size_t totalBits = entropy.size() * 8 + entropy.size() / 4;
    const std::size_t wordCount = totalBits / 11;

    std::string phrase;
    phrase.reserve(wordCount * 9); // the longest word has 8 letters: no reallocation leaves copies behind
    for (std::size_t w = 0; w < wordCount; ++w) {
        int position = 0;
        for (std::size_t b = w * 11; b < w * 11 + 11; ++b)
            position = (position << 1) | ((bits[b / 8] >> (7 - b % 8)) & 1);
        if (w > 0)
            phrase.push_back(' ');
        // The list's words are plain ASCII letters; appended in place so no copy is left behind.
        for (QChar c : words[position])
            phrase.push_back(static_cast<char>(c.unicode()));
    }
    wipe(bits.data(), bits.size());
    wipe(digest.data(), digest.size());
    return SecretString(std::move(phrase));
}

SecretBytes mnemonicToEntropy(const SecretString &phrase)
{
    wordList(); // loaded before the phrase is copied, so a load failure leaves no copy behind
    QString normal = normalisedText(phrase);
    const QList<QStringView> words = normal.isEmpty() ? QList<QStringView>() : QStringView(normal).split(u' ');
    const qsizetype count = words.size();
    if (count < 12 || count > 24 || count % 3 != 0) {
        wipeText(normal);
        throw countError(count);
    }

    // Every word is looked up, first to last, before the checksum: the first unknown word is the
    // one the user hears about.
    std::array<std::uint8_t, 33> bits{};
    std::size_t bit = 0;
    for (QStringView word : words) {
        const int position = positionOf(word);
        if (position < 0) {
            MnemonicException error(QLatin1Char('"') + word.toString() + QStringLiteral("\" is not a word from the list"));
            wipe(bits.data(), bits.size());
            wipeText(normal);
            throw error;
        }
        for (int b = 10; b >= 0; --b, ++bit) {
            if ((position >> b) & 1)
                bits[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        }
    }
    wipeText(normal);

    const std::size_t totalBits = static_cast<std::size_t>(count) * 11;
    const std::size_t checksumBits = totalBits / 33;
    const std::size_t entropyBytes = (totalBits - checksumBits) / 8;
    SecretBytes entropy(ByteView(bits.data(), entropyBytes));
    // The checksum bits start right after the entropy, at the top of the next byte; the rest is zero.
    const unsigned given = bits[entropyBytes] >> (8 - checksumBits);
    auto digest = sha256(entropy);
    const unsigned expected = digest[0] >> (8 - checksumBits);
    wipe(bits.data(), bits.size());
    wipe(digest.data(), digest.size());
    if (given != expected)
        throw MnemonicException(QStringLiteral("this phrase does not add up — check for a mistyped or swapped word"));
    return entropy;
}

bool validateMnemonic(const SecretString &phrase)
{
    try {
        mnemonicToEntropy(phrase);
        return true;
    } catch (const MnemonicException &) {
        return false;
    }
}

SecretBytes mnemonicToSeed(const SecretString &phrase)
{
    return mnemonicToSeedWithSalt(phrase, "mnemonic");
}

SecretBytes mnemonicToSeedWithSalt(const SecretString &phrase, std::string_view salt)
{
    // The password is one byte per character of the normalised phrase: the character code cut to
    // 8 bits, which is the word list's own UTF-8 for every valid phrase.
    QString normal = normalisedText(phrase);
    SecretBytes password{Bytes(static_cast<std::size_t>(normal.size()))};
    for (qsizetype i = 0; i < normal.size(); ++i)
        password.data()[i] = static_cast<std::uint8_t>(normal[i].unicode() & 0xFF);
    wipeText(normal);

    static const char empty[] = "";
    const char *pass = password.empty() ? empty : reinterpret_cast<const char *>(password.data());
    SecretBytes seed{Bytes(kSeedSize)};
    if (PKCS5_PBKDF2_HMAC(pass, static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()),
                          kIterations, EVP_sha512(), static_cast<int>(kSeedSize), seed.data()) != 1)
        throw std::runtime_error("PBKDF2-HMAC-SHA512 failed");
    return seed;
}

} // namespace qm
