// The ERC-5564 book against a scripted route: the circuit names, the stored document, the scan's
// windows and resumption, the send path's refusals and receipt verdicts, and a send whose answer
// was lost. The real announcer and registry on anvil are in erc5564_book_peer_test.cpp.

#include "wallet/erc5564_book.h"

#include "chain/teken_grenzen.h"
#include "crypto/erc5564.h"
#include "crypto/keccak.h"
#include "platform/preferences.h"
#include "platform/random_source.h"
#include "services/api_service.h"

#include "await.h"
#include "counting_random.h"
#include "failure.h"

#include <gtest/gtest.h>

#include <map>

using namespace qm;
using namespace std::chrono_literals;

namespace {

// Counts up from a start byte: a known boekId and known circuit names.
using test::CountingRandom;
using test::failure;

// A chain behind a scripted route: every call is recorded with its circuit name; `answer` decides
// (and may throw). Unknown methods fail the test.
struct ScriptedChain {
    // A request is recorded before its answer is produced, so one whose answer throws still
    // appears in the list and in the counts.
    struct Call {
        QString kring;
        std::string method;
        Json params;
    };
    std::vector<Call> calls;
    // Each test that lets the book reach the chain has to set this first. Calling an empty
    // std::function throws, so a request from a test that scripted nothing cannot pass for an
    // answer.
    std::function<Json(const std::string &method, const Json &params)> answer;

    // A coroutine keeps its by-value parameters in its own frame, so the name, method and params
    // survive a suspension of the caller. The chain is passed as a bare pointer and has to outlive
    // the task.
    static QCoro::Task<Json> call(ScriptedChain *chain, QString kring, QString method, Json params)
    {
        chain->calls.push_back({kring, method.toStdString(), params});
        Json result = chain->answer(method.toStdString(), params);
        co_return result;
    }

    // Two steps, as the book expects: a circuit name yields a request function, and that function
    // carries the name into each record. Both lambdas hold `this`, so the chain may not move or go
    // away while a book uses it.
    RouteFunctie route()
    {
        return [this](QString kring) -> RpcFunctie {
            return [this, kring](QString method, Json params) { return call(this, kring, std::move(method), std::move(params)); };
        };
    }

    // Methods in the order they were asked, repeats included, so a test can compare a whole
    // exchange at once and also see which requests were not made.
    std::vector<std::string> methods() const
    {
        std::vector<std::string> out;
        for (const auto &c : calls)
            out.push_back(c.method);
        return out;
    }
    int count(const std::string &method) const
    {
        return int(std::count_if(calls.begin(), calls.end(), [&](const Call &c) { return c.method == method; }));
    }
};

// The two private keys are drawn independently. Two results of this function therefore stand for
// two unrelated recipients, and a payment to one should not be found with the other.
StealthKeys randomKeys()
{
    return StealthKeys(WalletKey::generate().privateKey(), WalletKey::generate().privateKey());
}

// Hex in the form a node uses for quantities: a 0x prefix, lower case and no leading zeros. For
// instance 4500 becomes 0x1194.
std::string hexQ(std::int64_t n) { return "0x" + QString::number(n, 16).toStdString(); }

class Erc5564BookTest : public ::testing::Test {
protected:
    MemoryPreferences prefs;
    // Declared after `prefs` because it refers to it. Members are destroyed in reverse order, so
    // the override ends before the store it points to is gone.
    Preferences::Override prefsOverride{prefs};
    ScriptedChain chain;
};

TEST(Erc5564BookHelpers, AmountsShortTextsAndNumbers)
{
    // Wei are divided by 10^18 and cut to four decimals, not rounded: 1.23456 gives 1.2345, and
    // 99999999999999999 wei, just under 0.1, gives 0.0999. An amount shown as 0.0000 can thus
    // still be more than nothing.
    const std::vector<std::pair<BigInt, QString>> amounts = {
        {BigInt("1500000000000000000"), QStringLiteral("1.5000")},
        {BigInt("1234560000000000000"), QStringLiteral("1.2345")},
        {BigInt(0), QStringLiteral("0.0000")},
        {BigInt(1), QStringLiteral("0.0000")},
        {BigInt("12000500000000000000"), QStringLiteral("12.0005")},
        {BigInt("99999999999999999"), QStringLiteral("0.0999")},
    };
    for (const auto &[wei, text] : amounts)
        EXPECT_EQ(Erc5564Book::_qmk(wei), text) << wei;

    // The short form is the first ten characters, an ellipsis and the last six, so 66 characters
    // become 17.
    const QString hash = QStringLiteral("0x") + QString(64, QLatin1Char('a'));
    EXPECT_EQ(Erc5564Book::_kort(hash).size(), 17);
    EXPECT_EQ(Erc5564Book::_kort(hash), QStringLiteral("0xaaaaaaaa…aaaaaa"));
    // The limit lies at 18 characters: a text of 18 comes back whole, and one of 19 is shortened
    // to 17.
    EXPECT_EQ(Erc5564Book::_kort(QStringLiteral("0123456789abcdefgh")), QStringLiteral("0123456789abcdefgh"));
    EXPECT_EQ(Erc5564Book::_kort(QStringLiteral("0123456789abcdefghi")), QStringLiteral("0123456789…defghi"));

    // A JSON number is taken as it is. A string is read as hex with or without the prefix, so "ff"
    // is 255, with blanks around it ignored. An empty string, a bare "0x" and null all count as
    // zero.
    const std::vector<std::pair<Json, BigInt>> numbers = {
        {Json(5), BigInt(5)},          {Json("0x1f"), BigInt(31)},   {Json(" 0x10 "), BigInt(16)},
        {Json(""), BigInt(0)},         {Json("0x"), BigInt(0)},      {Json(), BigInt(0)},
        {Json("0xFF"), BigInt(255)},   {Json("ff"), BigInt(255)},
    };
    for (const auto &[value, number] : numbers)
        EXPECT_EQ(Erc5564Book::_getal(value), number) << value.dump();
    // Caught by hand because _getal is a plain function, and the text is part of what is tested:
    // the refusal quotes the value the chain sent.
    try {
        Erc5564Book::_getal(Json("12z"));
        ADD_FAILURE() << "no refusal";
    } catch (const Erc5564Exception &e) {
        EXPECT_EQ(e.text(), QStringLiteral("the chain sent \"12z\" where a number belongs"));
    }
}

TEST_F(Erc5564BookTest, CircuitNamesAndStorageKeyFollowTheBookIdAndTheViewKey)
{
    // Bytes come out as 0x10, 0x11 and so on, which makes the order of the draws below matter. The
    // book's constructor takes the first eight, 10 to 17, as its id.
    CountingRandom random(0x10);
    RandomSource::Override randomOverride(random);
    Erc5564Book book(chain.route());
    EXPECT_EQ(book.boekId(), QStringLiteral("1011121314151617"));
    EXPECT_EQ(book._scanKring(), QStringLiteral("qm-scan-1011121314151617"));

    // Mixed case on purpose. The name is "qm-" plus the first 16 hex digits of the keccak hash
    // over the id, a colon and the lower-cased address, so both spellings of one address must end
    // up on the same circuit.
    const QString address = QStringLiteral("0xABCDEFabcdef0123456789012345678901234567");
    const QString expected =
        QStringLiteral("qm-") + bytesToHex(keccak256(asBytes("1011121314151617:0xabcdefabcdef0123456789012345678901234567"))).left(16);
    EXPECT_EQ(book.kringVan(address), expected);
    EXPECT_EQ(book.kringVan(address.toLower()), expected);

    // Each call takes eight fresh bytes. The first gets 18 to 1f, directly after the id, which
    // also shows that _scanKring and kringVan drew nothing in between. The second gets 20 to 27,
    // so two of these names differ.
    EXPECT_EQ(Erc5564Book::_nieuweKring(), QStringLiteral("qm-los-18191a1b1c1d1e1f"));
    EXPECT_EQ(Erc5564Book::_nieuweKring(), QStringLiteral("qm-los-2021222324252627"));

    // Another book draws another id, so its circuits differ for the same address.
    Erc5564Book other(chain.route());
    EXPECT_NE(other.kringVan(address), book.kringVan(address));

    const StealthKeys keys = randomKeys();
    // The storage key holds the chain id and 16 hex digits of a hash over the view part of the
    // meta-address. Nothing of the book's random id is in it, so a later book with the same keys
    // finds the same document.
    EXPECT_EQ(Erc5564Book::opslagSleutel(keys),
              QStringLiteral("erc5564_79793_") + bytesToHex(keccak256(keys.metaAddress().view())).left(16));
}

TEST(Erc5564Vondst, StoredEntriesAreReadStrictly)
{
    // 66 hex digits are the 33 bytes of a compressed public key. A real one starts with 02 or 03,
    // so accepting this row of a's shows that reading checks the form and not whether the point
    // exists.
    const std::string e(66, 'a');
    const std::string a = "0x" + std::string(40, 'b');
    struct Case {
        Json value;
        bool accepted;
    };
    // Each refused case breaks one thing: the case of the key, the type of the block, a missing
    // field, a length, or the shape of the whole value.
    const std::vector<Case> cases = {
        {Json{{"a", a}, {"e", e}, {"b", 7}}, true},
        {Json{{"a", "0x" + std::string(40, 'B')}, {"e", e}, {"b", 7}}, true},   // the address is lower-cased
        {Json{{"a", a}, {"e", std::string(66, 'A')}, {"b", 7}}, false},          // the key is not
        {Json{{"a", a}, {"e", e}, {"b", 7.5}}, false},
        {Json{{"a", a}, {"e", e}, {"b", "7"}}, false},
        {Json{{"a", a}, {"e", e}}, false},
        {Json{{"e", e}, {"b", 7}}, false},
        {Json{{"a", "0x1234"}, {"e", e}, {"b", 7}}, false},
        {Json{{"a", a}, {"e", std::string(64, 'a')}, {"b", 7}}, false},
        {Json::array({a, e, 7}), false},
        {Json("x"), false},
    };
    for (const Case &c : cases) {
        const auto v = Erc5564Vondst::fromJson(c.value);
        EXPECT_EQ(v.has_value(), c.accepted) << c.value.dump();
        if (v) {
            EXPECT_EQ(v->address, QString::fromStdString(a));
            EXPECT_EQ(v->block, 7);
            // The balance is no part of the stored form. It starts at zero after reading and has
            // to be asked from the chain again.
            EXPECT_EQ(v->balance, 0);
            // Compared as text, so the names and order of the fields are fixed too. The entry that
            // came in with an upper-case address is written back in lower case.
            EXPECT_EQ(v->toJson().dump(), "{\"a\":\"" + a + "\",\"e\":\"" + e + "\",\"b\":7}");
        }
    }
}

// A chain of `height` blocks with one announcement for `keys` in block `at` (and one for someone
// else); the balance of every address is 5 wei.
struct AnnouncingChain {
    std::int64_t height = 0;
    // At most one log per block. The map is ordered by block, so the answer lists logs in
    // ascending order, as a node does.
    std::map<std::int64_t, Json> logsAt;   // block -> log
    // Compared with the start of the requested window, not with its end: a window that begins
    // below this block succeeds even if it reaches past it.
    std::optional<std::int64_t> failFrom;  // eth_getLogs from this block fails
    // 79793 in hex, the chain id the book insists on.
    std::string chainId = "0x137b1";

    Json answer(const std::string &method, const Json &params)
    {
        if (method == "eth_chainId")
            return chainId;
        if (method == "eth_blockNumber")
            return hexQ(height);
        if (method == "eth_getBalance")
            return "0x5";
        if (method == "eth_getLogs") {
            // The request gives its bounds as hex text, and substr(2) takes off the 0x. Both
            // bounds are inclusive below, as in eth_getLogs. The address and topic filters are not
            // applied here, so the scan test checks them on the request itself.
            const auto from = std::stoll(params[0]["fromBlock"].get<std::string>().substr(2), nullptr, 16);
            const auto to = std::stoll(params[0]["toBlock"].get<std::string>().substr(2), nullptr, 16);
            if (failFrom && from >= *failFrom)
                throw ChainRpcError(QStringLiteral("query returned more than 10000 results"));
            Json out = Json::array();
            for (const auto &[block, log] : logsAt) {
                if (block >= from && block <= to)
                    out.push_back(log);
            }
            return out;
        }
        throw std::runtime_error("unexpected method " + method);
    }
};

// Builds the log a node would return for the announcement of `p`, reusing the calldata encoder so
// that key and metadata are laid out as the send path lays them out.
Json announcementLog(const StealthPayment &p, std::int64_t block)
{
    // The event re-encodes the two byte strings of the call behind offsets of its own.
    const QString tail = Erc5564::announceCalldata(p, BigInt(1000)).mid(2 + 8 + 4 * 64);
    // The event data has a head of two words, so the first string starts at 0x40. It takes one
    // length word plus 33 key bytes padded to 64, 96 bytes in all, which puts the second at 0x40 +
    // 0x60 = 0xa0.
    const QString data = QString(62, QLatin1Char('0')) + QStringLiteral("40") + QString(62, QLatin1Char('0'))
                         + QStringLiteral("a0") + tail;
    Json log = Json::object();
    log["address"] = Erc5564::announcer().toLower().toStdString();
    // Indexed fields are topics of 32 bytes: the event's signature, scheme 1, the stealth address
    // behind 12 zero bytes, and the caller, left zero here.
    log["topics"] = Json::array({Erc5564::announcementTopic().toStdString(), "0x" + std::string(63, '0') + "1",
                                 "0x" + std::string(24, '0') + p.address.mid(2).toStdString(),
                                 "0x" + std::string(64, '0')});
    log["data"] = ("0x" + data).toStdString();
    log["blockNumber"] = hexQ(block);
    return log;
}

TEST_F(Erc5564BookTest, ScanReadsWindowsOf2000StoresAfterEachAndResumes)
{
    const StealthKeys keys = randomKeys();
    const StealthPayment mine = createStealthPayment(keys.metaAddress(), std::nullopt, StealthSchema::erc5564);
    const StealthPayment theirs = createStealthPayment(randomKeys().metaAddress(), std::nullopt, StealthSchema::erc5564);
    AnnouncingChain evmd;
    // Blocks 0 to 4500 make three windows: 0 to 1999, 2000 to 3999 and a short one from 4000 to
    // 4500. The finding at 2500 lies in the second, the other person's announcement at 4100 in the
    // third.
    evmd.height = 4500;
    evmd.logsAt[2500] = announcementLog(mine, 2500);
    evmd.logsAt[4100] = announcementLog(theirs, 4100);
    // A log with no metadata is no announcement: skipped, not counted.
    Json empty = announcementLog(theirs, 10);
    // 62 zeros plus two digits make one 32-byte word. Below, 0x21 is the key's length of 33, the
    // key is padded with 62 zeros to 64 bytes, and the closing zero word is the length of the
    // empty metadata.
    const std::string word = std::string(62, '0');
    empty["data"] = "0x" + word + "40" + word + "a0" + word + "21" + bytesToHexStd(theirs.ephemeral) +
                    std::string(62, '0') + std::string(64, '0');
    evmd.logsAt[10] = empty;
    // The third window fails: the first two stay stored.
    evmd.failFrom = 4000;
    // Holds `evmd` by reference, so changes made to it further down also apply to later requests.
    chain.answer = [&](const std::string &m, const Json &p) { return evmd.answer(m, p); };

    Erc5564Book book(chain.route());
    int notes = 0;
    QObject::connect(&book, &Erc5564Book::changed, [&] { ++notes; });
    // A failed scan does not throw to its caller: the await returns normally, and the failure is
    // read from fout().
    test::await(book.scan(keys));
    EXPECT_EQ(book.fout(), QStringLiteral("query returned more than 10000 results"));
    EXPECT_FALSE(book.bezig());
    // The last block that was read, inclusive. The window from 4000 failed, so the position stays
    // at the end of the second one and the next scan starts at tot + 1.
    EXPECT_EQ(book.tot(), 3999);
    ASSERT_EQ(book.vondsten().size(), 1u);
    EXPECT_EQ(book.vondsten()[0].address, mine.address);
    EXPECT_EQ(book.vondsten()[0].block, 2500);
    // Just the announcement at 2500 counts: the one at block 10 has no metadata, and the one at
    // 4100 lies in the window that failed.
    EXPECT_EQ(book.gelezen(), 1);
    EXPECT_GE(notes, 2);

    std::vector<std::pair<std::string, std::string>> windows;
    // The check on the circuit below covers all requests of this run. Balances go over each
    // finding's own circuit, so it also shows that the failed scan did not go on to read them.
    for (const auto &c : chain.calls) {
        if (c.method == "eth_getLogs") {
            windows.emplace_back(c.params[0]["fromBlock"], c.params[0]["toBlock"]);
            EXPECT_EQ(c.params[0]["address"], Erc5564::announcer().toStdString());
            EXPECT_EQ(c.params[0]["topics"],
                      Json::array({Erc5564::announcementTopic().toStdString(), "0x" + std::string(63, '0') + "1"}));
        }
        // Every request of the scan goes over the scan's circuit.
        EXPECT_EQ(c.kring, book._scanKring()) << c.method;
    }
    // In decimal: 0 to 1999, 2000 to 3999 and 4000 to 4500. The windows neither overlap nor leave
    // a gap, and the last one stops at the chain's height.
    EXPECT_EQ(windows, (std::vector<std::pair<std::string, std::string>>{
                           {"0x0", "0x7cf"}, {"0x7d0", "0xf9f"}, {"0xfa0", "0x1194"}}));
    // The chain id is asked before anything else, so a wrong chain can be refused without having
    // told it what is being looked for.
    EXPECT_EQ(chain.methods().front(), "eth_chainId");

    const QString key = Erc5564Book::opslagSleutel(keys);
    EXPECT_EQ(book.sleutel(), key);
    const Json stored = Json::parse(prefs.getString(key).value().toStdString());
    // The exact text matters because later books have to read it: the position, then the findings,
    // without balance or count of announcements read.
    EXPECT_EQ(stored.dump(), "{\"tot\":3999,\"v\":[{\"a\":\"" + mine.address.toStdString() + "\",\"e\":\"" +
                                 bytesToHexStd(mine.ephemeral) + "\",\"b\":2500}]}");

    // A new book of the same keys goes on from block 4000 and finds nothing new; the balances of
    // what it knows are read on each finding's own circuit.
    evmd.failFrom.reset();
    chain.calls.clear();
    Erc5564Book later(chain.route());
    // Loading restores position and findings from the preferences. The balance stays zero until
    // the scan below has asked for it.
    test::await(later.laad(keys));
    EXPECT_EQ(later.tot(), 3999);
    ASSERT_EQ(later.vondsten().size(), 1u);
    EXPECT_EQ(later.vondsten()[0].balance, 0);
    test::await(later.scan(keys));
    EXPECT_FALSE(later.fout());
    EXPECT_EQ(later.tot(), 4500);
    // The count belongs to this scan and is not restored from the document. The one announcement
    // read is the other person's at 4100, which is counted without becoming a finding.
    EXPECT_EQ(later.gelezen(), 1);
    ASSERT_EQ(later.vondsten().size(), 1u);
    EXPECT_EQ(later.vondsten()[0].balance, 5);
    EXPECT_EQ(later.totaal(), 5);
    // Blocks 4000 to 4500 fit in one window, so a single request shows that the first two were not
    // read again.
    ASSERT_EQ(chain.count("eth_getLogs"), 1);
    for (const auto &c : chain.calls) {
        if (c.method == "eth_getLogs") {
            EXPECT_EQ(c.params[0]["fromBlock"], "0xfa0");
        }
        if (c.method == "eth_getBalance") {
            EXPECT_EQ(c.kring, later.kringVan(mine.address));
            EXPECT_EQ(c.params, Json::array({mine.address.toStdString(), "latest"}));
        }
    }

    // Afresh: from block 0 again, and the same single finding.
    chain.calls.clear();
    // The second argument drops the stored position. The count becomes 2, for blocks 2500 and
    // 4100; had it carried over from the previous scan it would be 3. The known finding is met
    // again and must not be listed twice.
    test::await(later.scan(keys, true));
    EXPECT_EQ(chain.count("eth_getLogs"), 3);
    EXPECT_EQ(later.vondsten().size(), 1u);
    EXPECT_EQ(later.gelezen(), 2);
}

TEST_F(Erc5564BookTest, ScanOfAnotherChainFailsBeforeReadingAnything)
{
    AnnouncingChain other;
    other.chainId = "0x1";
    chain.answer = [&](const std::string &m, const Json &p) { return other.answer(m, p); };
    Erc5564Book book(chain.route());
    test::await(book.scan(randomKeys()));
    EXPECT_EQ(book.fout(), QStringLiteral("the chain answers id 1, not 79793 — nothing was read or signed"));
    // One request and no more: the id is compared before the height or any log is asked for.
    EXPECT_EQ(chain.methods(), std::vector<std::string>{"eth_chainId"});
    // -1 means nothing scanned. With the next scan starting at tot + 1, that is block 0.
    EXPECT_EQ(book.tot(), -1);
}

TEST_F(Erc5564BookTest, UnreadableStoredDocumentsCountAsNothingScanned)
{
    const StealthKeys keys = randomKeys();
    const QString key = Erc5564Book::opslagSleutel(keys);
    const std::string good = "{\"a\":\"0x" + std::string(40, 'c') + "\",\"e\":\"" + std::string(66, 'd') + "\",\"b\":3}";
    struct Doc {
        std::string text;
        std::int64_t tot;
        std::size_t found;
    };
    // A field of the wrong type voids the whole document: with "v" as an object even a good
    // position of 12 is dropped. A missing field just takes its default, so a lone "tot" survives.
    // In the last case the broken entry is skipped alone, and the two equal ones around it are
    // both kept.
    const std::vector<Doc> docs = {
        {"not json", -1, 0},
        {"[]", -1, 0},
        {"{\"tot\":\"12\",\"v\":[]}", -1, 0},
        {"{\"tot\":12,\"v\":{}}", -1, 0},
        {"{\"tot\":12}", 12, 0},
        {"{\"v\":[" + good + "]}", -1, 1},
        {"{\"tot\":40,\"v\":[" + good + ",{\"a\":1}," + good + "]}", 40, 2},
    };
    for (const Doc &doc : docs) {
        prefs.setString(key, QString::fromStdString(doc.text));
        // No answer is scripted in this test, so loading has to get by on the preferences alone.
        Erc5564Book book(chain.route());
        test::await(book.laad(keys));
        EXPECT_EQ(book.tot(), doc.tot) << doc.text;
        EXPECT_EQ(book.vondsten().size(), doc.found) << doc.text;
        // The storage key is set even when the document under it could not be read.
        EXPECT_EQ(book.sleutel(), key);
    }
}

// A chain that takes transactions: balances, a fixed gas price, estimates and receipts as scripted.
struct SendingChain {
    // One QUEN in wei. With the gas price of 1 gwei below, a plain transfer of 21000 gas costs
    // 0.000021 QUEN.
    BigInt balance = BigInt("1000000000000000000");
    std::int64_t gasPrice = 1'000'000'000;
    std::int64_t estimate = 40'000;
    // Answers as a node does, with the hash of the raw transaction. The argument is the whole
    // params array, which is why the text is taken from its first element.
    std::function<Json(const Json &raw)> send = [](const Json &raw) {
        return Json(transactieHash(ApiService::jsonTekst(raw[0])).toStdString());
    };
    // Receives the number of the poll, counted from 1 because `receipts` is raised before the
    // call.
    std::function<Json(int attempt)> receipt = [](int) { return Json{{"status", "0x1"}}; };
    // Null is a node's answer for a hash it does not know.
    std::function<Json(const Json &hash)> lookup = [](const Json &) { return Json(); };
    int receipts = 0;
    std::vector<std::string> raws;

    Json answer(const std::string &method, const Json &params)
    {
        if (method == "eth_chainId")
            return "0x137b1";
        if (method == "eth_gasPrice")
            return hexQ(gasPrice);
        if (method == "eth_getBalance")
            return "0x" + bytesToHexStd(bigToBytes(balance));
        if (method == "eth_estimateGas")
            return hexQ(estimate);
        if (method == "eth_getTransactionCount")
            return "0x3";
        if (method == "eth_sendRawTransaction") {
            // Kept before `send` runs, so a test whose send throws can still work out the hash of
            // what was signed.
            raws.push_back(params[0].get<std::string>());
            return send(params);
        }
        if (method == "eth_getTransactionByHash")
            return lookup(params[0]);
        if (method == "eth_getTransactionReceipt")
            return receipt(++receipts);
        throw std::runtime_error("unexpected method " + method);
    }
};

class Erc5564BookSend : public Erc5564BookTest {
protected:
    // Passes each request on to `evmd` as it is at that moment, so a test can change balance,
    // price or script between two sends.
    Erc5564BookSend() { chain.answer = [this](const std::string &m, const Json &p) { return evmd.answer(m, p); }; }

    SendingChain evmd;
    WalletKey sender = WalletKey::generate();
    Ondertekenaar signer = [this](const LegacyTx &tx) { return sender.signTransaction(tx); };
    // The base class is built first, so the chain and the preferences override are in place before
    // the book is made.
    Erc5564Book book{chain.route(), nullptr, 1ms};
    const QString to = QStringLiteral("0x") + QString(40, QLatin1Char('9'));
};

TEST_F(Erc5564BookSend, ATransferIsSignedWithTheChainsNumbersAndAwaitsItsReceipt)
{
    ZendOpties opties;
    opties.waarde = BigInt(12345);
    const QString hash = test::await(book.zend(sender.ethereumAddress(), to, signer, opties));
    ASSERT_EQ(evmd.raws.size(), 1u);
    EXPECT_EQ(hash, transactieHash(QString::fromStdString(evmd.raws[0])));
    // The order is part of the test. Price and balance come before the nonce, and signing waits
    // for all three. There is no eth_estimateGas, since a plain transfer takes the fixed 21000
    // gas.
    EXPECT_EQ(chain.methods(), (std::vector<std::string>{"eth_chainId", "eth_gasPrice", "eth_getBalance",
                                                         "eth_getTransactionCount", "eth_sendRawTransaction",
                                                         "eth_getTransactionReceipt"}));
    for (const auto &c : chain.calls)
        EXPECT_EQ(c.kring, book.kringVan(sender.ethereumAddress()));

    LegacyTx expected;
    expected.chainId = 79793;
    expected.nonce = 3;
    expected.to = to;
    expected.value = 12345;
    expected.gasLimit = 21000;
    expected.gasPrice = evmd.gasPrice;
    // Comparing the raw text covers all fields and the signature at once. It relies on signing
    // being deterministic: the same key and the same fields have to give the same bytes.
    EXPECT_EQ(QString::fromStdString(evmd.raws[0]), sender.signTransaction(expected));
}

TEST_F(Erc5564BookSend, CallDataIsEstimatedWithAMarginAndSentAsBytes)
{
    ZendOpties opties;
    opties.data = QStringLiteral("0xdeadbeef");
    test::await(book.zend(sender.ethereumAddress(), to, signer, opties));
    const auto estimate = std::find_if(chain.calls.begin(), chain.calls.end(),
                                       [](const auto &c) { return c.method == "eth_estimateGas"; });
    ASSERT_NE(estimate, chain.calls.end());
    // The estimate is asked for the same call that will be sent, with the value spelled out as 0x0
    // though none was given.
    EXPECT_EQ(estimate->params[0].dump(), "{\"from\":\"" + sender.ethereumAddress().toStdString() + "\",\"to\":\"" +
                                              to.toStdString() + "\",\"value\":\"0x0\",\"data\":\"0xdeadbeef\"}");
    LegacyTx expected;
    expected.chainId = 79793;
    expected.nonce = 3;
    expected.to = to;
    // The estimate plus a quarter plus 5000: 40000 becomes 50000 and then 55000.
    expected.gasLimit = 40'000 * 5 / 4 + 5000;
    expected.gasPrice = evmd.gasPrice;
    expected.data = {0xde, 0xad, 0xbe, 0xef};
    ASSERT_EQ(evmd.raws.size(), 1u);
    EXPECT_EQ(QString::fromStdString(evmd.raws[0]), sender.signTransaction(expected));
}

TEST_F(Erc5564BookSend, ARevertedReceiptIsAFailureAtOnce)
{
    evmd.receipt = [](int) { return Json{{"status", "0x0"}}; };
    const QString text = failure<Erc5564Exception>(book.zend(sender.ethereumAddress(), to, signer));
    const QString hash = transactieHash(QString::fromStdString(evmd.raws.at(0)));
    EXPECT_EQ(text, QStringLiteral("the chain rejected ") + Erc5564Book::_kort(hash) + QStringLiteral(" (reverted)"));
    // A receipt with status 0 is final, so one poll is enough, unlike an empty answer, which is
    // tried again.
    EXPECT_EQ(evmd.receipts, 1);
}

TEST_F(Erc5564BookSend, NoReceiptAfter15TriesSaysCheckBeforeSendingAgain)
{
    // Failing polls use up their try like empty ones.
    evmd.receipt = [](int attempt) -> Json {
        // Odd tries throw and even ones return nothing: 8 failures and 7 empty answers make up the
        // 15.
        if (attempt % 2)
            throw OnionException(QStringLiteral("circuit closed"));
        return Json();
    };
    const QString text = failure<Erc5564Exception>(book.zend(sender.ethereumAddress(), to, signer));
    const QString hash = transactieHash(QString::fromStdString(evmd.raws.at(0)));
    EXPECT_EQ(text, Erc5564Book::_kort(hash)
                        + QStringLiteral(" is sent but not yet in a block — check again before sending it a second time"));
    EXPECT_EQ(evmd.receipts, 15);
}

TEST_F(Erc5564BookSend, ASendWhoseAnswerWasLostButReachedTheChainIsNotAFailure)
{
    evmd.send = [](const Json &) -> Json { throw TimeoutError(QStringLiteral("the request timed out")); };
    evmd.lookup = [](const Json &hash) { return Json{{"hash", hash}}; };
    // No hash came back from the send, so the book has to use the one it can compute from the
    // signed transaction. The chain knows that hash, and the normal wait for a receipt follows.
    const QString hash = test::await(book.zend(sender.ethereumAddress(), to, signer));
    EXPECT_EQ(hash, transactieHash(QString::fromStdString(evmd.raws.at(0))));
    const auto lookup = std::find_if(chain.calls.begin(), chain.calls.end(),
                                     [](const auto &c) { return c.method == "eth_getTransactionByHash"; });
    ASSERT_NE(lookup, chain.calls.end());
    EXPECT_EQ(lookup->params, Json::array({hash.toStdString()}));
    EXPECT_EQ(evmd.receipts, 1);
}

TEST_F(Erc5564BookSend, ASendTheChainDoesNotKnowReportsTheSendsOwnFailure)
{
    evmd.send = [](const Json &) -> Json { throw TimeoutError(QStringLiteral("the request timed out")); };
    // The default lookup answers null, so the chain does not have the transaction. The original
    // error comes out with its own type and text, and no receipt is polled.
    EXPECT_EQ(failure<TimeoutError>(book.zend(sender.ethereumAddress(), to, signer)),
              QStringLiteral("the request timed out"));
    EXPECT_EQ(evmd.receipts, 0);

    // A refusal by the chain stays a refusal, also when the question afterwards fails.
    evmd.send = [](const Json &) -> Json { throw ChainRpcError(QStringLiteral("insufficient funds")); };
    evmd.lookup = [](const Json &) -> Json { throw OnionException(QStringLiteral("circuit closed")); };
    EXPECT_EQ(failure<ChainRpcError>(book.zend(sender.ethereumAddress(), to, signer)),
              QStringLiteral("insufficient funds"));
}

TEST_F(Erc5564BookSend, ALostAnswerThatCannotBeCheckedIsReportedAsUncertain)
{
    evmd.send = [](const Json &) -> Json { throw TimeoutError(QStringLiteral("the request timed out")); };
    evmd.lookup = [](const Json &) -> Json { throw OnionException(QStringLiteral("circuit closed")); };
    // Neither sent nor failed can be claimed here, so this outcome has a type of its own. The
    // message gives the full hash, not the short form, along with the reason the send was lost.
    const QString text = failure<ZendOnzekerError>(book.zend(sender.ethereumAddress(), to, signer));
    const QString hash = transactieHash(QString::fromStdString(evmd.raws.at(0)));
    EXPECT_EQ(text, QStringLiteral("the transaction ") + hash
                        + QStringLiteral(" may have been sent (the request timed out) and the chain could not be asked "
                                         "— check again before sending it a second time"));
}

TEST_F(Erc5564BookSend, AGasPriceAboveTheCeilingIsRefusedWithTheFee)
{
    // Sweeping everything would give the rest of the balance to whoever answered that price.
    evmd.gasPrice = 501'000'000'000;
    ZendOpties alles;
    alles.alles = true;
    EXPECT_EQ(failure<TekenGrensError>(book.zend(sender.ethereumAddress(), to, signer, alles)),
              QStringLiteral("the fee is too high: 0.010521 QUEN at 501 gwei a unit of gas, and this app pays at most "
                             "500 gwei on this chain — nothing was signed"));
    // The price is judged before balance or nonce are asked for.
    EXPECT_EQ(chain.methods(), (std::vector<std::string>{"eth_chainId", "eth_gasPrice"}));
    // A private payment names both of its fees: the announcement's estimate and the transfer.
    const MetaAddress meta = randomKeys().metaAddress();
    // The announcement takes 40000 × 5/4 + 5000 = 55000 gas and the transfer 21000. Together 76000
    // × 501 gwei is 0.038076 QUEN.
    EXPECT_EQ(failure<TekenGrensError>(book.betaal(meta, signer, sender.ethereumAddress(), {}, BigInt(1000))),
              QStringLiteral("the fee is too high: 0.038076 QUEN at 501 gwei a unit of gas, and this app pays at most "
                             "500 gwei on this chain — nothing was signed"));
    EXPECT_TRUE(evmd.raws.empty());
}

TEST_F(Erc5564BookSend, ShortBalancesAreRefusedBeforeAnythingIsSigned)
{
    const BigInt fee = BigInt(21000) * evmd.gasPrice;
    struct Case {
        BigInt balance;
        bool alles;
        BigInt waarde;
        BigInt needs;
    };
    // Sweeping needs at least one wei beyond the fee, so a balance of exactly the fee is short
    // too. The last case sends a fixed 100 wei and is one wei short of fee + 100.
    const std::vector<Case> cases = {
        {fee, true, 0, fee + 1},               // everything but the fee would be nothing
        {fee - 1, true, 0, fee + 1},
        {fee + 99, false, 100, fee + 100},
    };
    for (const Case &c : cases) {
        evmd.balance = c.balance;
        ZendOpties opties;
        opties.alles = c.alles;
        opties.gas = 21000;
        // For a sweep the value stays unset, because the book works it out from the balance.
        if (!c.alles)
            opties.waarde = c.waarde;
        const QString from = sender.ethereumAddress();
        EXPECT_EQ(failure<Erc5564Exception>(book.zend(from, to, signer, opties)),
                  Erc5564Book::_kort(from) + QStringLiteral(" has ") + Erc5564Book::_qmk(c.balance)
                      + QStringLiteral(" QUEN; this needs ") + Erc5564Book::_qmk(c.needs)
                      + QStringLiteral(" including the fee — nothing was sent"));
    }
    EXPECT_TRUE(evmd.raws.empty());
    // The refusal comes before the nonce is asked for, and so before there is anything to sign.
    EXPECT_EQ(chain.count("eth_getTransactionCount"), 0);
}

TEST_F(Erc5564BookSend, SweepingAFindingThatHoldsExactlyTheFeeSendsNothing)
{
    const StealthKeys keys = randomKeys();
    const StealthPayment p = createStealthPayment(keys.metaAddress(), std::nullopt, StealthSchema::erc5564);
    // Block and balance keep their defaults. What is swept follows from the balance the chain
    // reports, not from the one in the finding.
    Erc5564Vondst vondst;
    vondst.address = p.address;
    vondst.ephemeral = p.ephemeral;
    evmd.balance = BigInt(21000) * evmd.gasPrice;
    const QString text = failure<Erc5564Exception>(book.doorsturen(vondst, keys, to));
    // The balance is 0.000021 QUEN and one wei more is needed. Cut to four decimals both read
    // 0.0000, so the message shows equal amounts although the balance falls short.
    EXPECT_EQ(text, Erc5564Book::_kort(p.address) + QStringLiteral(" has 0.0000 QUEN; this needs 0.0000 including the "
                                                                   "fee — nothing was sent"));
    EXPECT_TRUE(evmd.raws.empty());

    EXPECT_EQ(failure<Erc5564Exception>(book.doorsturen(vondst, keys, QStringLiteral("qmk1nope"))),
              QStringLiteral("give a 0x address to send to"));
    // Other keys derive another one-time address from the same ephemeral key. The mismatch is
    // caught before a transaction is signed with a key that does not own the finding.
    EXPECT_EQ(failure<Erc5564Exception>(book.doorsturen(vondst, randomKeys(), to)),
              QStringLiteral("this key does not match the found address"));

    // With more than the fee everything else goes, signed by the one-time key, on its circuit.
    evmd.balance = BigInt(21000) * evmd.gasPrice + 777;
    // Blanks in front and upper case, even in the 0X, are accepted. The expected transaction below
    // carries the trimmed, lower-case address.
    const QString hash = test::await(book.doorsturen(vondst, keys, QStringLiteral("  0X") + QString(40, QLatin1Char('A'))));
    ASSERT_EQ(evmd.raws.size(), 1u);
    LegacyTx expected;
    expected.chainId = 79793;
    expected.nonce = 3;
    expected.to = QStringLiteral("0x") + QString(40, QLatin1Char('a'));
    // The balance is the fee plus 777 wei, so exactly 777 is left to send and the address ends up
    // empty.
    expected.value = 777;
    expected.gasLimit = 21000;
    expected.gasPrice = evmd.gasPrice;
    EXPECT_EQ(QString::fromStdString(evmd.raws[0]),
              keys.keyFor(p.ephemeral, StealthSchema::erc5564).signTransaction(expected));
    EXPECT_EQ(hash, transactieHash(QString::fromStdString(evmd.raws[0])));
    // This covers the refused sweep above as well. The requests go over the circuit of the found
    // address, so none of them runs over that of another address.
    for (const auto &c : chain.calls)
        EXPECT_EQ(c.kring, book.kringVan(p.address));
}

TEST_F(Erc5564BookSend, PayingRefusesNothingAndShortBalances)
{
    const MetaAddress meta = randomKeys().metaAddress();
    auto pay = [&](BigInt amount) {
        return book.betaal(meta, signer, sender.ethereumAddress(), {}, std::move(amount));
    };
    EXPECT_EQ(failure<Erc5564Exception>(pay(0)), QStringLiteral("give an amount above zero"));
    EXPECT_EQ(failure<Erc5564Exception>(pay(-1)), QStringLiteral("give an amount above zero"));
    // Zero and negative amounts are refused before the first request.
    EXPECT_TRUE(chain.calls.empty());

    evmd.balance = BigInt("1000000000000000000");
    // As much as the whole balance, so the payment falls short by just the two fees.
    const BigInt amount = BigInt("1000000000000000000");
    const std::int64_t gasA = 40'000 * 5 / 4 + 5000;
    // (55000 + 21000) × 1 gwei is 0.000076 QUEN on top of the amount. Here too the cut to four
    // decimals makes balance and need both read 1.0000.
    const BigInt need = BigInt(gasA + 21000) * evmd.gasPrice + amount;
    EXPECT_EQ(failure<Erc5564Exception>(pay(amount)),
              Erc5564Book::_kort(sender.ethereumAddress()) + QStringLiteral(" has 1.0000 QUEN; this payment needs ")
                  + Erc5564Book::_qmk(need) + QStringLiteral(" including both fees — nothing was sent"));
    EXPECT_TRUE(evmd.raws.empty());
}

TEST_F(Erc5564BookTest, RecipientTextsThatCannotBePaidHere)
{
    chain.answer = [](const std::string &m, const Json &) -> Json {
        if (m == "eth_chainId")
            return "0x137b1";
        // An empty result stands for an address without an entry in the registry.
        if (m == "eth_call")
            return "0x";
        throw std::runtime_error("unexpected method " + m);
    };
    Erc5564Book book(chain.route());
    const MetaAddress meta = randomKeys().metaAddress();
    // The bare key text without its prefix, so the same valid keys can be offered under another
    // chain's name and the name alone is the reason for the refusal.
    const QString keysHex = meta.encodeErc5564().mid(QStringLiteral("st:quenmark:").size());

    EXPECT_EQ(failure<Erc5564Exception>(book.ontvanger(QStringLiteral("st:eth:") + keysHex)),
              QStringLiteral("that meta-address is for \"eth\", not this chain — its owner would never find the payment "
                             "here"));
    EXPECT_EQ(failure<Erc5564Exception>(book.ontvanger(meta.encode())),
              QStringLiteral("qmkm1… is the qm-node form; on evmd use st:quenmark:… (same keys, the owner shows it on "
                             "this card)"));
    // Both texts are refused on their form alone, without asking the chain.
    EXPECT_TRUE(chain.calls.empty());

    const QString someone = QStringLiteral("0x") + QString(40, QLatin1Char('4'));
    // The blank in front is dropped. A plain address is no meta-address, so this is the case that
    // needs the registry.
    EXPECT_EQ(failure<Erc5564Exception>(book.ontvanger(QStringLiteral(" ") + someone)),
              QStringLiteral("that address has no stealth meta-address registered here — ask for their st:quenmark:… "
                             "instead"));
    // The lookup went to the registry over a circuit of its own.
    ASSERT_EQ(chain.methods(), (std::vector<std::string>{"eth_chainId", "eth_call"}));
    EXPECT_TRUE(chain.calls[1].kring.startsWith(QStringLiteral("qm-los-")));
    EXPECT_EQ(chain.calls[1].params[0]["to"], Erc5564::registry().toStdString());
    EXPECT_EQ(chain.calls[1].params[0]["data"], Erc5564::metaAddressOfCalldata(someone).toStdString());

    // Good texts come back as the meta-address; a codec refusal becomes the book's.
    EXPECT_EQ(test::await(book.ontvanger(meta.encodeErc5564().toUpper())), meta);
    // Two bytes are far too few for a spending and a viewing key. The wording comes from the
    // codec, so the test asks just for the book's own exception type and a text that is not empty.
    EXPECT_FALSE(failure<Erc5564Exception>(book.ontvanger(QStringLiteral("st:quenmark:0x1234"))).isEmpty());
}

} // namespace
