/*
 * Provides the two fixed lanes and the state that says which one the market uses. MarktBaan turns
 * the stored name into one of the two objects through uitNaam and keeps a pointer to it. The
 * contract address is kept as stored and is checked only when ruzaMarktOf reads it.
 */
#include "chain/keten_baan.h"

#include "crypto/wallet_key.h"
#include "platform/preferences.h"

#include <QRegularExpression>

namespace qm {

KetenBaan::KetenBaan(QString naam, QString pad, int chainId, QString symbool, bool eigenAdres,
                     bool verborgenKan, bool vindtInFeed)
    : naam(std::move(naam)), pad(std::move(pad)), chainId(chainId), symbool(std::move(symbool)),
      eigenAdres(eigenAdres), verborgenKan(verborgenKan), vindtInFeed(vindtInFeed)
{
}

const KetenBaan &KetenBaan::qmNode()
{
    // A static, because lanes are compared by address and MarktBaan keeps a pointer to one.
    static const KetenBaan lane(QStringLiteral("qm-node"), QStringLiteral("/"), 79791, QStringLiteral("QUEN"),
                                true, true, true);
    return lane;
}

const KetenBaan &KetenBaan::ruza()
{
    static const KetenBaan lane(QStringLiteral("ruza"), QStringLiteral("/ruza"), 79793, QStringLiteral("QUEN"),
                                false, false, false);
    return lane;
}

const KetenBaan &KetenBaan::uitNaam(const std::optional<QString> &naam)
{
    return naam && *naam == ruza().naam ? ruza() : qmNode();
}

QString KetenBaan::adresVan(const WalletKey &key) const
{
    const QString address = eigenAdres ? key._adresMet(WalletKey::addressDomain()) : key.ethereumAddress();
    // Lower-casing drops the EIP-55 checksum capitals, so addresses can be compared as plain text.
    return address.toLower();
}

QString ruzaMarktOf(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^0x[0-9a-f]{40}$"));
    // Lower-cased before the match, so a checksummed or "0X" address passes too.
    const QString candidate = text.trimmed().toLower();
    return pattern.match(candidate).hasMatch() ? candidate : kRuzaMarktStandaard;
}

QCoro::Task<void> MarktBaan::laadMarktBaan()
{
    // Also true after zetMarktBaan, so a late load does not overwrite a lane just set.
    if (_geladen)
        co_return;
    Preferences &prefs = Preferences::current();
    const std::optional<QString> naam = prefs.getString(kBaanKey);
    const QString address = prefs.getString(_ruzaMarktKey).value_or(QString());
    _marktBaan = &KetenBaan::uitNaam(naam);
    _ruzaAdres = address;
    _geladen = true;
}

QCoro::Task<void> MarktBaan::zetMarktBaan(const KetenBaan &lane, QString address)
{
    Preferences &prefs = Preferences::current();
    const QString cleaned = address.trimmed().toLower();
    prefs.setString(kBaanKey, lane.naam);
    prefs.setString(_ruzaMarktKey, cleaned);
    _marktBaan = &lane;
    _ruzaAdres = cleaned;
    _geladen = true;
    co_return;
}

} // namespace qm
