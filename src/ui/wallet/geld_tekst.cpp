/*
 * Picks a price's text form by testing thresholds from large to small; what passes none lands in
 * the exponent form, which also handles not-a-number and minus infinity.
 */
#include "geld_tekst.h"

#include <cmath>

namespace qm {

QString GeldTekst::munt(double x)
{
    return geld(x, 1);
}

QString GeldTekst::token(double x)
{
    return geld(x, 2);
}

QString GeldTekst::geld(double x, int exponentDigits)
{
    if (std::isinf(x) && x > 0)
        return QStringLiteral("Infinity");
    // The tests see the unrounded value: 999.999 fails this one and comes out below as "1000.00".
    if (x >= 1000)
        return QString::number(x, 'f', 0);
    if (x >= 1)
        return QString::number(x, 'f', 2);
    if (x >= 0.01)
        return QString::number(x, 'f', 4);
    return exponent(x, exponentDigits);
}

QString GeldTekst::exponent(double x, int digits)
{
    if (std::isnan(x))
        return QStringLiteral("NaN");
    if (std::isinf(x))
        return x < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    // Qt writes "4.20e-03": the exponent loses its padding, keeps its sign.
    const QString text = QString::number(x, 'e', digits);
    const qsizetype e = text.indexOf(u'e');
    if (e < 0)
        return text;
    QString mantissa = text.left(e);
    QString rest = text.mid(e + 1);
    QChar sign = u'+';
    if (!rest.isEmpty() && (rest[0] == u'+' || rest[0] == u'-')) {
        sign = rest[0];
        rest.remove(0, 1);
    }
    // One digit has to stay: "03" becomes "3", but "00" becomes "0".
    while (rest.size() > 1 && rest[0] == u'0')
        rest.remove(0, 1);
    return mantissa + u'e' + sign + rest;
}

QColor GeldTekst::kleurVan(const QString &symbol)
{
    unsigned sum = 0;
    for (const QChar c : symbol)
        sum += c.unicode();
    // For "BTC", 66 + 84 + 67 = 217 and 217 mod 5 = 2, the third colour; an empty symbol takes the
    // first.
    return QColor::fromRgba(kPalet[sum % kPalet.size()]);
}

} // namespace qm
