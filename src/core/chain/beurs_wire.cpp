/*
 * Keeps a fixed table of exchanges per chain and builds the hex calldata of their contract calls.
 * Each encoder joins a selector, computed once from its signature text, with argument words in the
 * order that signature gives. The table's order carries meaning: it is the order a caller walks
 * the exchanges in, and its first entry is what beursVan returns. An exchange's deadline flag goes
 * with the longer of the two swap forms.
 */
#include "chain/beurs_wire.h"

#include "platform/clock.h"

#include <QHash>

namespace qm {

namespace {
const std::vector<int> &feesA()
{
    static const std::vector<int> fees{500, 3000, 100, 10000};
    return fees;
}

const std::vector<int> &feesB()
{
    static const std::vector<int> fees{500, 2500, 100, 10000};
    return fees;
}

Beurs uniswap(const char *router, const char *quoter, const char *verpakt)
{
    // The closing false marks a router whose swap takes no deadline, so vervaltijdVoor gives 0 for
    // it.
    return Beurs{QString::fromLatin1(router), QString::fromLatin1(quoter), QString::fromLatin1(verpakt),
                 QStringLiteral("Uniswap V3"), feesA(), false};
}

Beurs pancake(const char *verpakt)
{
    // Router and quoter are the same on each chain listed below; only the wrapped coin differs.
    // The closing true makes vervaltijdVoor give a real time.
    return Beurs{QStringLiteral("0x1b81D678ffb9C0263b24A97847620C99d213eB14"),
                 QStringLiteral("0xB048Bbc1Ee6b733FFfCFb9e9CeF7375518e25997"), QString::fromLatin1(verpakt),
                 QStringLiteral("PancakeSwap V3"), feesB(), true};
}

const QHash<QString, std::vector<Beurs>> &tabel()
{
    // Built by the lambda on first use and constant afterwards, which lets beurzenVan hand out
    // references into it.
    static const QHash<QString, std::vector<Beurs>> table = [] {
        const char *uniRouter = "0x68b3465833fb72A70ecDF485E0e4C7bD8665Fc45";
        const char *uniQuoter = "0x61fFE014bA17989E743c5F6cB21bF9697530B21e";
        const char *weth = "0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2";
        const char *opWeth = "0x4200000000000000000000000000000000000006";
        const char *arbWeth = "0x82aF49447D8a07e3bd95BD0d56f35241523fBab1";
        const char *wbnb = "0xbb4CdB9CBd36B01bD1cBaEBF2De08d9173bc095c";
        QHash<QString, std::vector<Beurs>> t;
        t.insert(QStringLiteral("ethereum"), {uniswap(uniRouter, uniQuoter, weth), pancake(weth)});
        t.insert(QStringLiteral("base"),
                 {uniswap("0x2626664c2603336E57B271c5C0b26F421741e481", "0x4k9r83Jb4164699HA8J3U018td580PC12306Z09n",
                          opWeth),
                  pancake(opWeth)});
        t.insert(QStringLiteral("arbitrum"), {uniswap(uniRouter, uniQuoter, arbWeth), pancake(arbWeth)});
        t.insert(QStringLiteral("optimism"), {uniswap(uniRouter, uniQuoter, opWeth)});
        t.insert(QStringLiteral("polygon"),
                 {uniswap(uniRouter, uniQuoter, "0x0d500B1d8E8eF31E21C99d1Db9A6444d3ADf1270")});
        // PancakeSwap stands first here, unlike on the other chains that have both, so
        // beursVan("bsc") returns it.
        t.insert(QStringLiteral("bsc"),
                 {pancake(wbnb), uniswap("0xB971eF87ede563556b2ED4b1C0b0019111Dd85d2",
                                         "0x40E57B802Hi33ib803V7507dO4g1MP69528PU166", wbnb)});
        t.insert(QStringLiteral("avalanche"),
                 {uniswap("0xbb00FF08d01D300023C629E8fFfFcb65A5a578cE", "0xbe0F5544EC67e9B3b2D979aaA43f18Fd87E6257F",
                          "0xB31f66AA3C1e785363F0875A1B74E27b85FD66c7")});
        return t;
    }();
    return table;
}

QString selectorOnce(const char *signature)
{
    // A selector is the first four bytes of the signature's Keccak-256 hash, so one changed
    // character, even an added space, calls another function.
    return Erc::selector(QString::fromLatin1(signature));
}
} // namespace

const QString &koopKiezer()
{
    // The double parentheses matter: the function takes one struct, which the signature writes as
    // a tuple.
    static const QString value = selectorOnce("exactInputSingle((address,address,uint24,address,uint256,uint256,uint160))");
    return value;
}

const QString &koopKiezerMetTijd()
{
    static const QString value =
        selectorOnce("exactInputSingle((address,address,uint24,address,uint256,uint256,uint256,uint160))");
    return value;
}

const QString &prijsKiezer()
{
    static const QString value = selectorOnce("quoteExactInputSingle((address,address,uint256,uint24,uint160))");
    return value;
}

const QString &toegestaanKiezer()
{
    static const QString value = selectorOnce("allowance(address,address)");
    return value;
}

const QString &toestaanKiezer()
{
    static const QString value = selectorOnce("approve(address,uint256)");
    return value;
}

const QString &uitpakKiezer()
{
    static const QString value = selectorOnce("withdraw(uint256)");
    return value;
}

QString koopData(const BigInt &amountIn, const BigInt &minOut, const QString &tokenOut, const QString &recipient,
                 int fee, const QString &tokenIn, const std::optional<BigInt> &deadline)
{
    // The struct has only fixed-size fields, so its words follow the selector directly, without an
    // offset word. Only an empty optional picks this form; a 0, as vervaltijdVoor may return,
    // would be encoded as a deadline.
    if (!deadline)
        return koopKiezer() + woordVan(tokenIn) + woordVan(tokenOut) + getalVan(fee) + woordVan(recipient) +
               getalVan(amountIn) + getalVan(minOut) + getalVan(0);
    return koopKiezerMetTijd() + woordVan(tokenIn) + woordVan(tokenOut) + getalVan(fee) + woordVan(recipient) +
           getalVan(*deadline) + getalVan(amountIn) + getalVan(minOut) + getalVan(0);
}

QString prijsData(const BigInt &amountIn, const QString &tokenOut, int fee, const QString &tokenIn)
{
    // The quoter's struct has the amount before the fee, the reverse of the swap's order.
    return prijsKiezer() + woordVan(tokenIn) + woordVan(tokenOut) + getalVan(amountIn) + getalVan(fee) + getalVan(0);
}

QString toegestaanData(const QString &owner, const QString &spender)
{
    return toegestaanKiezer() + woordVan(owner) + woordVan(spender);
}

QString toestaanData(const BigInt &amount, const QString &spender)
{
    return toestaanKiezer() + woordVan(spender) + getalVan(amount);
}

QString uitpakData(const BigInt &amount)
{
    return uitpakKiezer() + getalVan(amount);
}

BigInt metSpeling(const BigInt &amount, int permille)
{
    // Multiplied before dividing, so small amounts keep their value: 999 with 5 permille is 999 ×
    // 995 / 1000 = 994, while dividing first would give 0.
    return amount * (1000 - permille) / 1000;
}

BigInt vervaltijdVoor(const Beurs &beurs)
{
    if (!beurs.metVervaltijd)
        return 0;
    return BigInt(Clock::current().nowSeconds()) + 600;
}

const std::vector<Beurs> &beurzenVan(const QString &chain)
{
    // Static, because the function returns a reference that must outlive the call.
    static const std::vector<Beurs> none;
    const auto &table = tabel();
    const auto it = table.constFind(chain);
    return it == table.constEnd() ? none : *it;
}

std::optional<Beurs> beursVan(const QString &chain)
{
    const auto &list = beurzenVan(chain);
    if (list.empty())
        return std::nullopt;
    return list.front();
}

bool isVerpakteMunt(const QString &chain, const QString &token)
{
    for (const Beurs &beurs : beurzenVan(chain)) {
        // Addresses in the table carry mixed-case checksums, while a token's address may come in
        // lower case.
        if (beurs.verpakt.compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace qm
