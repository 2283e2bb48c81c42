// The city tree against two npm libraries (leaves by @openzeppelin/merkle-tree, root and proofs by
// merkletreejs with sorted pairs) for 1 to 40 cities and for the shipped list, whose root is the
// default pinned root and whose every proof the game double (OpenZeppelin's MerkleProof) accepts.

#include "spel_fixture.h"

#include "bitcoin_solana_node_check.h"

using namespace qm;
using namespace qm::test;

namespace {

// The script gets id and country but not the name. Its leaves can equal ours only because the name
// is no part of a leaf, so renaming a city leaves the root as it was.
nlohmann::json viewOf(const std::vector<SpelStad> &steden)
{
    nlohmann::json list = nlohmann::json::array();
    for (const SpelStad &s : steden)
        list.push_back({s.id.toStdString(), s.land.toStdString()});
    return runNodeCheck(QStringLiteral("spel_boom_check.js"), {{"steden", list}});
}

void expectSameTree(const StedenBoom &boom, const nlohmann::json &view)
{
    // An ASSERT ends this helper, not the test that called it. Without equal sizes the loop below
    // would index past the script's leaves.
    ASSERT_EQ(view["leaves"].size(), boom.steden().size());
    for (std::size_t i = 0; i < boom.steden().size(); ++i) {
        const SpelStad &s = boom.steden()[i];
        // Layer 0 holds the leaves in the order of steden(), so one index serves the city, its
        // leaf and its proof.
        ASSERT_EQ(QStringLiteral("0x") + bytesToHex(boom.lagen()[0][i]), QString::fromStdString(view["leaves"][i].get<std::string>()))
            << s.id.toStdString();
        // The list is compared in order: a proof is hashed step by step, and swapped siblings
        // would lead to another root.
        QStringList proof;
        for (const auto &p : view["proofs"][i])
            proof << QString::fromStdString(p.get<std::string>());
        ASSERT_EQ(boom.bewijs(s.id), proof) << s.id.toStdString();
    }
    EXPECT_EQ(boom.wortel(), QString::fromStdString(view["root"].get<std::string>()));
}

TEST(SpelBoomInterop, OneToFortyCitiesAsTheLibrariesBuildThem)
{
    const QStringList landen = SpelKeten::landen();
    std::vector<SpelStad> steden;
    // One city is added per round, so the rounds pass through even and odd counts, where a layer
    // has a node without a partner.
    for (int n = 1; n <= 40; ++n) {
        // n * 37 gives distinct, rising ids with gaps, c0037, c0074 up to c1480, padded to four
        // digits. The countries are taken in turn.
        steden.push_back({QStringLiteral("c%1").arg(n * 37, 4, 10, QLatin1Char('0')), QStringLiteral("Stad"),
                          landen[n % landen.size()]});
        const StedenBoom boom = StedenBoom::bouw(steden);
        SCOPED_TRACE(n);
        expectSameTree(boom, viewOf(steden));
    }
}

class SpelBoomShipped : public SpelChain {};

TEST_F(SpelBoomShipped, TheShippedListIsThePinnedRootAndTheGameTakesEveryProof)
{
    const StedenBoom boom = StedenBoom::uitJson(StedenBoom::assetTekst());
    EXPECT_GT(boom.steden().size(), 2000U);
    // Ids have four digits after the c, so c9999 is the last one that fits.
    EXPECT_LE(boom.steden().size(), 9999U);
    EXPECT_EQ(boom.wortel(), Config::defaults().spelStadWortel);
    int lu = 0;
    for (std::size_t i = 0; i < boom.steden().size(); ++i) {
        const SpelStad &s = boom.steden()[i];
        // The shipped ids run without a gap: the city at index 0 is c0001, at index 1 c0002.
        EXPECT_EQ(s.id, QStringLiteral("c%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        EXPECT_TRUE(SpelKeten::landen().contains(s.land)) << s.id.toStdString();
        lu += s.land == QLatin1String("LU");
    }
    EXPECT_GT(lu, 40);
    expectSameTree(boom, viewOf(boom.steden()));

    // The game double holding the shipped root: joining with each city's proof would pass, with
    // the proof of another city it would not.
    zet(SpelKeten::spel, "zetWortel(bytes32)", {AbiB32{boom.wortel()}});
    const QString valoper = SpelKeten::validators()[0].valoper;
    for (const SpelStad &s : boom.steden()) {
        const std::string data = SpelKeten::join(s.id, s.land, boom.bewijs(s.id), valoper).toStdString();
        // eth_call runs the join without storing it. The player therefore remains unjoined, and
        // the next city is refused or accepted for its proof alone, not because of an earlier
        // join.
        const nlohmann::json call = {{"from", player().toStdString()}, {"to", SpelKeten::spel.toStdString()}, {"data", data}};
        const nlohmann::json answer = jsonRpcCall(evmd->url(), "eth_call", {call, "latest"});
        ASSERT_FALSE(answer.contains("error")) << s.id.toStdString() << " " << answer.dump();
    }
    // Id and country are right and belong together; just the proof is taken from the last city.
    // The error can thus have no other cause than the proof.
    const SpelStad first = boom.steden().front();
    const std::string wrong = SpelKeten::join(first.id, first.land, boom.bewijs(boom.steden().back().id), valoper).toStdString();
    const nlohmann::json call = {{"from", player().toStdString()}, {"to", SpelKeten::spel.toStdString()}, {"data", wrong}};
    const nlohmann::json answer = jsonRpcCall(evmd->url(), "eth_call", {call, "latest"});
    ASSERT_TRUE(answer.contains("error"));
    EXPECT_EQ(SpelKeten::foutTekst(QString::fromStdString(answer["error"].dump())),
              QStringLiteral("that city does not lie in that country (the proof was refused)"));
}

} // namespace
