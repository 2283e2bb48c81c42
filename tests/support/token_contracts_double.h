#pragma once
// ERC-20 contracts for a token book without a chain: name(), symbol(), decimals() and balanceOf()
// answered a turn of the event loop later, a balance of none failing as a revert. For the sheets'
// tests and benchmarks, which need a book full of tokens but no node.

#include "base/error.h"
#include "chain/token_lezer.h"
#include "crypto/abi.h"
#include "crypto/units.h"

#include <QString>
#include <QTimer>
#include <QCoroTimer>

#include <map>
#include <optional>

namespace qm::test {

struct TokenContractsDouble {
    struct Token {
        QString name, symbol;
        std::int64_t decimals = 18;
        std::optional<BigInt> balance;
    };
    // By lower-case address.
    std::map<QString, Token> tokens;
    int inFlight = 0;

    static QString abiText(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        QString hex = QString::fromLatin1(bytes.toHex());
        while (hex.size() % 64)
            hex += u'0';
        return QStringLiteral("0x") + getalVan(32) + getalVan(bytes.size()) + hex;
    }

    static QCoro::Task<QString> answer(TokenContractsDouble *chain, QString contract, QString data)
    {
        ++chain->inFlight;
        QTimer later;
        later.setSingleShot(true);
        later.start(0);
        co_await later;
        --chain->inFlight;
        const auto it = chain->tokens.find(contract.toLower());
        if (it == chain->tokens.end())
            co_return QStringLiteral("0x");
        const Token &t = it->second;
        if (data == Erc::name())
            co_return abiText(t.name);
        if (data == Erc::symbol())
            co_return abiText(t.symbol);
        if (data == Erc::decimals())
            co_return QStringLiteral("0x") + getalVan(t.decimals);
        if (data.startsWith(Erc::balanceOf()) && t.balance)
            co_return QStringLiteral("0x") + getalVan(*t.balance);
        throw Error(QStringLiteral("execution reverted"));
    }

    TokenLezer reader()
    {
        TokenContractsDouble *self = this;
        return [self](QString contract, QString data) { return answer(self, std::move(contract), std::move(data)); };
    }
};

} // namespace qm::test
