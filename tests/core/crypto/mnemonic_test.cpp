/*
 * Checks BIP-39 recovery phrases in both directions: entropy to words, words back to entropy, and
 * words to the wallet seed. Published vectors fix the results, and the tests after them fix how
 * typed text is cleaned up and which error is reported first: word count, then unknown word, then
 * checksum. Making a seed skips those three checks, so validation is a separate step. Generation
 * runs on a replaced random source with a known byte pattern, which makes the resulting phrase
 * predictable.
 */
#include "platform/random_source.h"
#include "crypto/mnemonic.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

using namespace qm;

namespace {

SecretString phrase(const std::string &text)
{
    return SecretString(text);
}

std::string hexOf(const SecretBytes &bytes)
{
    return bytesToHexStd(bytes.view());
}

// A random source that repeats one byte pattern, so generated phrases are known in advance.
class PatternRandom final : public RandomSource {
public:
    // The pattern must hold at least one byte, since fill takes the index modulo its size.
    explicit PatternRandom(Bytes pattern) : _pattern(std::move(pattern)) {}
    // Every call starts again at the first pattern byte, so two draws of the same size give the
    // same bytes.
    void fill(std::span<std::uint8_t> out) override
    {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = _pattern[i % _pattern.size()];
        // Adds up over calls, which lets a test see how many bytes were asked for and whether a
        // refusal came before any draw.
        drawn += out.size();
    }
    std::size_t drawn = 0;

private:
    Bytes _pattern;
};

// Gives the message of the MnemonicException that f throws, or a fixed marker if none comes, so a
// phrase accepted by mistake fails the comparison. Exceptions of other types are not caught here
// and fail the test themselves.
template <typename F>
std::string errorText(F &&f)
{
    try {
        f();
    } catch (const MnemonicException &e) {
        return e.what();
    }
    return "(no MnemonicException)";
}

// Tests below pick some of these vectors by position (5, 11 and 12), so new ones belong at the end
// of the table.
struct Bip39Vector {
    const char *entropy;
    const char *mnemonic;
    const char *seedTrezor; // the seed with the passphrase "TREZOR" (salt "mnemonicTREZOR")
};

// The BIP-39 English reference vectors (trezor/python-mnemonic, vectors.json).
const std::vector<Bip39Vector> kMnemonicVectors = {
    {"00000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
     "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3c4ab7c81b2f001698e7463b04"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank yellow",
     "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c1069be3a3a5bd381ee6260e8d9739fce1f607"},
    {"80808080808080808080808080808080",
     "letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
     "d71de856f81a8acc65e6fc851a38d4d7ec216fd0796d0a6827a3ad6ed5511a30fa280f12eb2e47ed2ac03b5c462a0358d18d69fe4f985ec81778c1b370b652a8"},
    {"ffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
     "ac27495480225222079d7be181583751e86f571027b0497b5b5d11218e0a8a13332572917f0f8e5a589620c6f15b11c61dee327651a14c34e18231052e48c069"},
    {"000000000000000000000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon agent",
     "035895f2f481b1b0f01fcf8c289c794660b289981a78f8106447707fdd9666ca06da5a9a565181599b79f53b844d8a71dd9f439c52a3d7b3e8a79c906ac845fa"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal will",
     "f2b94508732bcbacbcc020faefecfc89feafa6649a5491b8c952cede496c214a0c7b3c392d168748f2d4a612bada0753b52a1c7ac53c1e93abd5c6320b9e95dd"},
    {"808080808080808080808080808080808080808080808080",
     "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid letter always",
     "107d7c02a5aa6f38c58083ff74f04c607c2d2c0ecc55501dadd72d025b751bc27fe913ffb796f841c49b1d33b610cf0e91d3aa239027f5e99fe4ce9e5088cd65"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo when",
     "0cd6e5d827bb62eb8fc1e262254223817fd068a74b5b449cc2f667c3f1f985a76379b43348d952e2265b4cd129090758b3e3c2c49103b5051aac2eaeb890a528"},
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art",
     "bda85446c68413707090a52022edd26a1c9462295029f2e60cd7c4f2bbd3097170af7a4d73245cafa9c3cca8d561a7c3de6f5d4a10be8ed2a5e608d68f92fcc8"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth title",
     "bc09fca1804f7e69da93c2f2028eb238c227f2e9dda30cd63699232578480a4021b146ad717fbb7e451ce9eb835f43620bf5c514db0f8add49f5d121449d3e87"},
    {"8080808080808080808080808080808080808080808080808080808080808080",
     "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic bless",
     "c0c519bd0e91a2ed54357d9d1ebef6f5af218a153624cf4f2da911a0ed8f7a09e2ef61af0aca007096df430022f7a2b6fb91661a9589097069720d015e4e982f"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote",
     "dd48c104698c30cfe2b6142103248622fb7bb0ff692eebb00089b32d22484e1613912f0a5b694407be899ffd31ed3992c456cdf60f5d4564b8ba3f05a69890ad"},
    {"9e885d952ad362caeb4efe34a8e91bd2",
     "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic",
     "274ddc525802f7c828d8ef7ddbcdc5304e87ac3535913611fbbfa986d0c9e5476c91689f9c8a54fd55bd38606aa6a8595ad213d4c9c9f9aca3fb217069a41028"},
    {"6610b25967cdcca9d59875f5cb50b0ea75433311869e930b",
     "gravity machine north sort system female filter attitude volume fold club stay feature office ecology stable narrow fog",
     "628c3827a8823298ee685db84f55caa34b5cc195a778e52d45f59bcf75aba68e4d7590e101dc414bc1bbd5737666fbbef35d1f1903953b66624f910feef245ac"},
    {"68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c",
     "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis maple dilemma loan word shrug inflict delay length",
     "64c87cde7e12ecf6704ab95bb1408bef047c22db4cc7491c4271d170a1b213d20b385bc1588d9c7b38f1b39d415665b8a9030c9ec653d75e65f847d8fc1fc440"},
    {"c0ba5a8e914111210f2bd131f3d5e08d",
     "scheme spot photo card baby mountain device kick cradle pact join borrow",
     "ea725895aaae8d4c1cf682c1bfd2d358d52ed9f0f0591131b559e2724bb234fca05aa9c02c57407e04ee9dc3b454aa63fbff483a8b11de949624b9f1831a9612"},
    {"6d9be1ee6ebd27a258115aad99b7317b9c8d28b6d76431c3",
     "horn tenant knee talent sponsor spell gate clip pulse soap slush warm silver nephew swap uncle crack brave",
     "fd579828af3da1d32544ce4db5c73d53fc8acc4ddb1e3b251a31179cdb71e853c56d2fcb11aed39898ce6c34b10b5382772db8796e52837b54468aeb312cfc3d"},
    {"9f6a2878b2520799a44ef18bc7df394e7061a224d2c33cd015b157d746869863",
     "panda eyebrow bullet gorilla call smoke muffin taste mesh discover soft ostrich alcohol speed nation flash devote level hobby quick inner drive ghost inside",
     "72be8e052fc4919d2adf28d5306b5474b0069df35b02303de8c1729c9538dbb6fc2d731d5f832193cd9fb6aeecbc469594a70e3dd50811b5067f3b88b28c3e8d"},
    {"23db8160a31d3e0dca3688ed941adbf3",
     "cat swing flag economy stadium alone churn speed unique patch report train",
     "deb5f45449e615feff5640f2e49f933ff51895de3b4381832b3139941c57b59205a42480c52175b6efcffaa58a2503887c1e8b363a707256bdd2b587b46541f5"},
    {"8197a4a47f0425faeaa69deebc05ca29c0a5b5cc76ceacc0",
     "light rule cinnamon wrap drastic word pride squirrel upgrade then income fatal apart sustain crack supply proud access",
     "4cbdff1ca2db800fd61cae72a57475fdc6bab03e441fd63f96dabd1f183ef5b782925f00105f318309a7e9c3ea6967c7801e46c8a58082674c860a37b93eda02"},
    {"066dca1a2bb7e8a1db2832148ce9933eea0f3ac9548d793112d9a95c9407efad",
     "all hour make first leader extend hole alien behind guard gospel lava path output census museum junior mass reopen famous sing advance salt reform",
     "26e975ec644423f4a4c4f4215ef09b4bd7ef924e85d1d17c4cf3f136c2863cf6df0a475045652c57eb5fb41513ca2a2d67722b77e954b4b3fc11f7590449191d"},
    {"f30f8c1da665478f49b001d94c5fc452",
     "vessel ladder alter error federal sibling chat ability sun glass valve picture",
     "2aaa9242daafcee6aa9d7269f17d4efe271e1b9a529178d7dc139cd18747090bf9d60295d0ce74309a78852a9caadf0af48aae1c6253839624076224374bc63f"},
    {"c10ec20dc3cd9f652c7fac2f1230f7a3c828389a14392f05",
     "scissors invite lock maple supreme raw rapid void congress muscle digital elegant little brisk hair mango congress clump",
     "7b4a10be9d98e6cba265566db7f136718e1398c71cb581e1b2f464cac1ceedf4f3e274dc270003c670ad8d02c4558b2f8e39edea2775c9e232c7cb798b069e88"},
    {"f585c11aec520db57dd353c69554b21a89b20fb0650966fa0a9d6f74fd989d8f",
     "void come effort suffer camp survey warrior heavy shoot primary clutch crush open amazing screen patrol group space point ten exist slush involve unfold",
     "01f5bced59dec48e362f2c45b5de68b9fd6c92c6634f44d6d40aab69056506f0e35524a518034ddc1192e1dacd32c1ed3eaa3c3b131c88ed8e7e54c49a5d0998"},
};

// The phrase for 16 zero bytes. Eleven words use up 121 zero bits, and the last word holds the
// remaining 7 plus 4 checksum bits. SHA-256 of 16 zero bytes starts with 0x37, so the checksum is
// 0011 and the last index is 3, "about".
const std::string kAbandonAbout =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

} // namespace

TEST(Mnemonic, WordListIsTheStandardEnglishList)
{
    const QStringList &words = bip39EnglishWords();
    // 2048 is 2 to the power 11: each word stands for 11 bits, and its position in the list is
    // their value. The test stops here on another size, as the rest would say nothing useful.
    ASSERT_EQ(words.size(), 2048);
    EXPECT_EQ(words.first(), QStringLiteral("abandon"));
    EXPECT_EQ(words.last(), QStringLiteral("zoo"));
    // SHA-256 of the published english.txt (one word a line, "\n" after each).
    QByteArray file;
    // Hashing the whole list covers spelling and order together. Two words in each other's place
    // would still look like a complete list, but would change the entropy and checksum of phrases
    // that use them.
    for (const QString &w : words)
        file += w.toLatin1() + '\n';
    unsigned char digest[32];
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest(file.constData(), static_cast<std::size_t>(file.size()), digest, &size, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(bytesToHexStd(ByteView(digest, size)), "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
    // Loaded once: the same list every time.
    EXPECT_EQ(&bip39EnglishWords(), &words);
}

TEST(Mnemonic, ReferenceVectorsBothWaysAndSeed)
{
    for (const auto &v : kMnemonicVectors) {
        SCOPED_TRACE(v.entropy);
        const Bytes entropy = hexToBytes(std::string_view(v.entropy));
        // With entropy 7f7f… the first 11 bits are 01111111011, which is 1019, the position of
        // "legal". The following words come from the next groups of 11 bits, and the checksum bits
        // complete the last one.
        EXPECT_EQ(entropyToMnemonic(entropy).str(), v.mnemonic);
        EXPECT_EQ(hexOf(mnemonicToEntropy(phrase(v.mnemonic))), v.entropy);
        EXPECT_TRUE(validateMnemonic(phrase(v.mnemonic)));
        // The salt is passed in full, so the "mnemonic" that BIP-39 puts before the passphrase has
        // to be part of it.
        EXPECT_EQ(hexOf(mnemonicToSeedWithSalt(phrase(v.mnemonic), "mnemonicTREZOR")), v.seedTrezor);
        // The wallet's seed is the same derivation with no passphrase.
        EXPECT_EQ(mnemonicToSeed(phrase(v.mnemonic)), mnemonicToSeedWithSalt(phrase(v.mnemonic), "mnemonic"));
    }
}

// The vectors above carry published seeds for the passphrase "TREZOR" alone. Without this fixed
// value, the seed the wallet really uses would be compared with nothing but the project's own
// function.
TEST(Mnemonic, SeedHasNoPassphrase)
{
    // The well-known empty-passphrase seed of the all-zero 128-bit entropy.
    EXPECT_EQ(hexOf(mnemonicToSeed(phrase(kAbandonAbout))),
              "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc19a5ac40b389cd370d086206dec8aa6c43daea6690f20ad3d8d48b2d2ce9e38e4");
}

TEST(Mnemonic, NormaliseTrimsLowersAndCollapsesWhiteSpace)
{
    // Tabs, line ends and runs of mixed white space become one space, and none is left at either
    // end. Text of nothing but spaces becomes empty, and lower case reaches beyond ASCII, as É
    // shows.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"   ", ""},
        {"Abandon", "abandon"},
        {"  zoo\tZOO \n Zoo  ", "zoo zoo zoo"},
        {"a\r\nb\t\tc", "a b c"},
        {"ÉCOLE  Ça", "école ça"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(_normalise(phrase(in)).str(), out) << in;
}

TEST(Mnemonic, MessyTypingGivesTheCleanPhrasesEntropyAndSeed)
{
    // Mixed case, tabs, a line end and double spaces, but the same twelve words in the same order.
    const std::string clean = kMnemonicVectors[12].mnemonic; // ozone drill grab ...
    const std::string messy = "  OZONE drill\tGrab   fiber\ncurtain grace pudding thank cruise elder eight Picnic \t";
    EXPECT_TRUE(validateMnemonic(phrase(messy)));
    EXPECT_EQ(hexOf(mnemonicToEntropy(phrase(messy))), kMnemonicVectors[12].entropy);
    // The seed is derived from the text of the phrase and not from its entropy. Without the same
    // clean-up there, a stray space or capital would pass validation and still open a different
    // wallet.
    EXPECT_EQ(mnemonicToSeed(phrase(messy)), mnemonicToSeed(phrase(clean)));
}

TEST(Mnemonic, SeedNeverRefusesAPhrase)
{
    // Each character's code cut to 8 bits: "é" is the byte 0xe9 here, not its UTF-8 form.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not a phrase",
         "17a4551ed763fe2edb65541d969e16eca44e503b9b41dec52ee25c13933a0a92eb56105c47044967b3ff04e1d847827c28ccbff18dae422567ce4b7d58bc477e"},
        {"  Café   AU lait ",
         "24ad49c3d0a381ff7d041e9b651a58585d567fa7fc111108e927fa3882d3de266f25b589e1e6d6ad9d5dbc9f6cfdb7f7023619a11bdb36325f68e5d2d8c09ab2"},
    };
    // These phrases fail on word count, yet they get a seed. Code that takes a phrase from a user
    // has to validate it first, because a typing mistake otherwise leads to another, valid-looking
    // wallet without any error.
    for (const auto &[in, seed] : cases)
        EXPECT_EQ(hexOf(mnemonicToSeed(phrase(in))), seed) << in;
    // Even an empty phrase gives the full 64 bytes, the output size of the HMAC-SHA512 that BIP-39
    // derives the seed with.
    EXPECT_EQ(mnemonicToSeed(phrase("")).size(), 64u);
}

TEST(Mnemonic, WordCountIsCheckedFirst)
{
    const std::string prefix = "a recovery phrase has 12, 15, 18, 21 or 24 words — this one has ";
    // Counting happens after the clean-up, so spaces and tabs alone are 0 words. The cases with
    // 11, 13 and 25 words are one off an allowed size.
    const std::vector<std::pair<std::string, int>> cases = {
        {kAbandonAbout + " abandon", 13},
        {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", 11},
        // Unknown words do not matter while the count is wrong.
        {"x y z x y z x y z x y z x", 13},
        {"", 0},
        {"   \t ", 0},
        {"zoo", 1},
        {kAbandonAbout + " " + kAbandonAbout + " zoo", 25},
    };
    for (const auto &[text, count] : cases) {
        EXPECT_EQ(errorText([&] { mnemonicToEntropy(phrase(text)); }), prefix + std::to_string(count)) << text;
        // Validation answers false where mnemonicToEntropy throws, so a caller can test unfinished
        // input without catching anything.
        EXPECT_FALSE(validateMnemonic(phrase(text)));
    }
}

TEST(Mnemonic, FirstUnknownWordIsNamedBeforeTheChecksum)
{
    // Each phrase has twelve words, so the count passes and the list lookup is reached. The first
    // has two unknown words, "foo" and "bar", and the earlier one is reported. Words appear in the
    // message in lower case, as they are after the clean-up.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abandon Foo abandon abandon abandon abandon abandon abandon abandon bar abandon about", "\"foo\" is not a word from the list"},
        {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abou", "\"abou\" is not a word from the list"},
        {"ABANDONED abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", "\"abandoned\" is not a word from the list"},
        {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon \"x\"", "\"\"x\"\" is not a word from the list"},
    };
    // A shortened word such as "abou" is refused and not completed to "about", although it fits
    // the start of one.
    for (const auto &[text, message] : cases) {
        EXPECT_EQ(errorText([&] { mnemonicToEntropy(phrase(text)); }), message) << text;
        EXPECT_FALSE(validateMnemonic(phrase(text)));
    }
}

TEST(Mnemonic, ChecksumRefusesSwappedAndWrongWords)
{
    const std::string text = "this phrase does not add up — check for a mistyped or swapped word";
    // Every word here is in the list, so the checksum is what refuses them. Twelve times "abandon"
    // carries checksum 0 where 16 zero bytes need 3. The second and third cases are correct
    // phrases with two neighbours swapped.
    const std::vector<std::string> cases = {
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about abandon",
        "drill ozone grab fiber curtain grace pudding thank cruise elder eight picnic",
        "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo",
    };
    for (const auto &c : cases) {
        EXPECT_EQ(errorText([&] { mnemonicToEntropy(phrase(c)); }), text) << c;
        EXPECT_FALSE(validateMnemonic(phrase(c)));
    }

    // Almost every swap of two different words breaks a 12-word phrase (4 checksum bits).
    int refused = 0, tried = 0;
    for (const auto &v : kMnemonicVectors) {
        QStringList words = QString::fromLatin1(v.mnemonic).split(u' ');
        if (words.size() != 12)
            continue;
        for (int i = 0; i + 1 < words.size(); ++i) {
            // Swapping two equal words gives the same valid phrase, which would wrongly count as a
            // swap that was missed.
            if (words[i] == words[i + 1])
                continue;
            QStringList swapped = words;
            swapped.swapItemsAt(i, i + 1);
            ++tried;
            refused += validateMnemonic(phrase(swapped.join(u' ').toStdString())) ? 0 : 1;
        }
    }
    // Makes sure the share below rests on enough swaps. The eight 12-word vectors give 68: one
    // each from the all-zero and all-one phrases, and 11 from each of the other six.
    ASSERT_GT(tried, 50);
    // With 68 swaps the bound is 51, while about 64 refusals are to be expected. The vectors are
    // fixed, so the outcome does not vary between runs.
    EXPECT_GT(refused, tried * 3 / 4);
}

TEST(Mnemonic, EntropyMustHaveATableSize)
{
    // 12 and 64 are multiples of 4 but lie outside the range from 16 to 32, and the others near
    // the limits are one byte off. A check for divisibility alone would let 0, 12 and 64 through.
    for (std::size_t size : {0, 1, 12, 15, 17, 31, 33, 64}) {
        EXPECT_EQ(errorText([&] { entropyToMnemonic(Bytes(size, 0x42)); }), "entropy must be 16, 20, 24, 28 or 32 bytes")
            << size;
    }
    // One checksum bit is added for every 32 bits of entropy. 20 bytes are 160 bits plus 5, and
    // 165 / 11 = 15 words; 28 bytes are 224 plus 7, and 231 / 11 = 21 words.
    const std::vector<std::pair<std::size_t, int>> wordsPerSize = {{16, 12}, {20, 15}, {24, 18}, {28, 21}, {32, 24}};
    for (const auto &[size, words] : wordsPerSize) {
        const SecretString text = entropyToMnemonic(Bytes(size, 0x5a));
        EXPECT_EQ(QString::fromStdString(text.str()).split(u' ').size(), words);
        // The published vectors have no entries of 20 or 28 bytes, so for those sizes this round
        // trip is the check on the conversion.
        EXPECT_EQ(hexOf(mnemonicToEntropy(text)), bytesToHexStd(Bytes(size, 0x5a)));
    }
}

TEST(Mnemonic, GenerateDrawsFromTheRandomSource)
{
    {
        // The source is declared before its override, so it is destroyed after it. The block ends
        // the override before the next one starts.
        PatternRandom zeros({0x00});
        RandomSource::Override use(zeros);
        EXPECT_EQ(generateMnemonic(128).str(), kAbandonAbout);
        // 128 bits are 16 bytes, drawn once. This has to be checked before the next call, which
        // adds its own bytes to the count.
        EXPECT_EQ(zeros.drawn, 16u);
        EXPECT_EQ(generateMnemonic().str(), kAbandonAbout); // the wallet's default: 128 bits
    }
    {
        PatternRandom ones({0xff});
        RandomSource::Override use(ones);
        EXPECT_EQ(generateMnemonic(256).str(), kMnemonicVectors[11].mnemonic); // zoo ... vote
        // 256 bits need 32 bytes; drawing fewer and stretching them would show here even if the
        // phrase came out right.
        EXPECT_EQ(ones.drawn, 32u);
    }
    {
        PatternRandom sevens({0x7f});
        RandomSource::Override use(sevens);
        // 192 bits are 24 bytes of 0x7f, the entropy of vector 5.
        EXPECT_EQ(generateMnemonic(192).str(), kMnemonicVectors[5].mnemonic);
    }
    // The system source: a valid 12-word phrase each time, and two draws differ.
    const SecretString a = generateMnemonic(128);
    const SecretString b = generateMnemonic(128);
    EXPECT_TRUE(validateMnemonic(a));
    EXPECT_EQ(QString::fromStdString(a.str()).split(u' ').size(), 12);
    // Two equal draws of 128 bits are too unlikely to make this fail by chance.
    EXPECT_NE(a, b);
}

TEST(Mnemonic, GenerateRefusesOtherStrengths)
{
    PatternRandom zeros({0x00});
    RandomSource::Override use(zeros);
    // 64, 96 and 288 are multiples of 32 outside the range, and the values next to 128 and 256 are
    // one bit off. A negative strength must be refused before it is turned into a buffer size.
    for (int strength : {0, 64, 96, 127, 129, 255, 288, -128}) {
        EXPECT_EQ(errorText([&] { generateMnemonic(strength); }), "strength must be 128, 160, 192, 224 or 256 bits")
            << strength;
    }
    // The strength is checked before any random bytes are drawn.
    EXPECT_EQ(zeros.drawn, 0u);
    // The same source now serves the accepted strengths, which shows that the refusals above came
    // from the number and not from the source.
    for (int strength : {128, 160, 192, 224, 256})
        EXPECT_TRUE(validateMnemonic(generateMnemonic(strength))) << strength;
}
