#pragma once
// The politics game on a real chain: the economy's chain (spel5_fixture.h) plus the doubles of
// the politics contract, its treasury and the army depot planted at their addresses, a parliament
// of three (the player, the finance minister and one more) whose root and proofs
// @openzeppelin/merkle-tree made, and the Netherlands with the player as head and 100 QUEN in its
// treasury.

#include "spel/politiek_book.h"

#include "spel5_fixture.h"

namespace qm::test {

class PolitiekChain : public Spel5Chain {
protected:
    static void SetUpTestSuite()
    {
        Spel5Chain::SetUpTestSuite();
        schatkistAdres = new std::string(deployPolitiekContracts(evmd->url()));
    }
    static void TearDownTestSuite()
    {
        delete schatkistAdres;
        schatkistAdres = nullptr;
        Spel5Chain::TearDownTestSuite();
    }

    PolitiekChain()
    {
        evmd->rpc("anvil_setBalance", {minister().toStdString(), toQuantity(10 * spelCoin)});
        const nlohmann::json tree = runNodeCheck(
            QStringLiteral("politiek_leden.js"),
            {{"leden", {player().toStdString(), minister().toStdString(), "0x0000000000000000000000000000000000000003"}}});
        wortel = QString::fromStdString(tree["root"].get<std::string>());
        for (const auto &proof : tree["proofs"]) {
            QStringList list;
            for (const auto &p : proof)
                list << QString::fromStdString(p.get<std::string>());
            bewijzen.push_back(list);
        }
        zetLand(QStringLiteral("NL"), player(), minister(), 1, 3);
        stort(QStringLiteral("NL"), 100 * spelCoin);
        pbook = PolitiekBook::maak(SpelBook::ruzaVan(&api, Route::ordinary), book);
    }

    QString minister() const { return ministerKey.ethereumAddress().toLower(); }
    SpelTekenaar ministerSigner() { return SpelTekenaar::van(ministerKey); }

    void zetLand(const QString &code, const QString &hoofd, const QString &fin, int regime, int parlement)
    {
        zet(PolitiekKeten::politics, "zetLand(bytes32,address,address,uint8,uint32,bytes32)",
            {AbiB32{_hexWoord(code)}, AbiAdres{hoofd}, AbiAdres{fin}, AbiUint{BigInt(regime)}, AbiUint{BigInt(parlement)},
             AbiB32{wortel}});
    }
    void stort(const QString &code, const BigInt &wei)
    {
        sendFrom(evmd->url(), 0, *schatkistAdres,
                 (Erc::selector(QStringLiteral("stort(bytes32)")) + abiEncode({AbiB32{_hexWoord(code)}})).toStdString(), wei);
    }
    QString betaal(const BigInt &wei, const QString &memo = QStringLiteral("school"))
    {
        return await(pbook->stelVoor(false, player(), QStringLiteral("NL"), memo, ontvanger, signer(), wei));
    }
    std::int64_t laatsteTijd()
    {
        const auto blok = evmd->rpc("eth_getBlockByNumber", {"latest", false});
        return static_cast<std::int64_t>(std::stoull(blok["timestamp"].get<std::string>(), nullptr, 16));
    }
    // The next block at exactly this chain time.
    void blokOp(std::int64_t t)
    {
        evmd->rpc("evm_setNextBlockTimestamp", {t});
        evmd->rpc("evm_mine");
    }
    BigInt saldoVan(const QString &address)
    {
        return SpelBook::_getal(evmd->rpc("eth_getBalance", {address.toStdString(), "latest"}));
    }

    static inline std::string *schatkistAdres = nullptr;

    WalletKey ministerKey = WalletKey::generate();
    QString ontvanger = QStringLiteral("0x00000000000000000000000000000000000000aa");
    QString wortel;
    std::vector<QStringList> bewijzen;
    std::shared_ptr<PolitiekBook> pbook;
};

} // namespace qm::test
