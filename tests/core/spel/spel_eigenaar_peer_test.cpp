// A screen that closes drops its books while a send runs: the running operation keeps what it
// uses alive, finishes, and nothing freed is touched (this program also runs under AddressSanitizer).

#include "spel/politiek_book.h"
#include "spel/spel_book5.h"

#include "spel5_fixture.h"

using namespace qm;
using namespace qm::test;

namespace {

class SpelEigenaar : public Spel5Chain {};

TEST_F(SpelEigenaar, TheCompanyBookDroppedWhileItsSendWaitsForTheChain)
{
    // The broadcast is slow, so the send is surely in flight when its owner lets go.
    node.inject("eth_sendRawTransaction", OwnChainStub::Fault::slow(std::chrono::milliseconds(100)));
    std::weak_ptr<SpelBook> zwak = book;
    book5.reset();
    auto send = book->zend(player(), SpelKeten::approve(SpelKeten5::economie, 7), SpelKeten5::token(2), signer());
    book.reset();
    EXPECT_FALSE(zwak.expired());   // the send holds it
    const QString hash = await(std::move(send));
    EXPECT_TRUE(zwak.expired());
    const auto receipt = evmd->rpc("eth_getTransactionReceipt", {hash.toStdString()});
    EXPECT_EQ(receipt["status"], "0x1");
}

TEST_F(SpelEigenaar, TheEconomyBooksDroppedDuringAJoin)
{
    const SpelStad5 e1 = stad5(QStringLiteral("e1"));
    std::weak_ptr<SpelBook5> zwak5 = book5;
    std::weak_ptr<SpelBook> zwak = book;
    auto join = book5->bouw(0, player(), 3, e1, signer(), progress(), QStringLiteral("op1"));
    book5.reset();
    book.reset();
    await(std::move(join));
    EXPECT_TRUE(zwak5.expired());
    EXPECT_TRUE(zwak.expired());
    EXPECT_EQ(events.back(), QStringLiteral("sign"));
    EXPECT_TRUE(faciliteitOnChain(1).bestaat());
}

// No politics contract stands on this chain: its reads answer nothing, which is refused.
TEST_F(SpelEigenaar, APoliticsBookDroppedWhileItsReadsRun)
{
    auto pbook = PolitiekBook::maak(SpelBook::ruzaVan(&api, Route::ordinary), book);
    std::weak_ptr<PolitiekBook> zwak = pbook;
    auto stand = pbook->stelVoor(false, player(), QStringLiteral("NL"), {}, QStringLiteral("0x00000000000000000000000000000000000000aa"),
                                 signer(), 1);
    pbook.reset();
    book.reset();
    EXPECT_EQ(refusal(std::move(stand)), QStringLiteral("the chain answered too little"));
    EXPECT_TRUE(zwak.expired());
}

} // namespace
