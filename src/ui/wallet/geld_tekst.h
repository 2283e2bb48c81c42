#pragma once
// Dollar amounts of the wallet's sheets, without the "$": 1000 or more with no decimals, 1 or more
// with 2, 0.01 or more with 4, anything else (smaller, zero, negative, not a number) in exponent
// form. The coin list writes that exponent form with one fraction digit ("4.2e-3"), the token sheet
// with two ("1.23e-4"); exponents carry their sign and no padding ("0.0e+0"). Also the accent of a
// coin's symbol, which both sheets use for its badge.

#include <QColor>
#include <QString>

#include <array>

namespace qm {

class GeldTekst {
public:
    // The coin list's form (one fraction digit in exponent form).
    static QString munt(double x);
    // The token sheet's form (two fraction digits in exponent form).
    static QString token(double x);
    // Exponent form with `digits` fraction digits: mantissa, "e", sign, exponent without padding.
    static QString exponent(double x, int digits);

    // Cyan, green, purple, amber, pink: picked by the sum of the symbol's UTF-16 code units mod 5.
    static constexpr std::array<QRgb, 5> kPalet{0xFF22E0FF, 0xFF1FE39A, 0xFF9D5BFF, 0xFFFFB524, 0xFFFF5CB4};
    static QColor kleurVan(const QString &symbol);

private:
    static QString geld(double x, int exponentDigits);
};

} // namespace qm
