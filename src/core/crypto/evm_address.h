#pragma once
// Address text of Ethereum and the chains like it: "0x" and 40 hex digits, shown in the mixed-case
// form whose capitals are a checksum (EIP-55). The own chain writes its addresses otherwise
// (crypto/qm_address.h): its wire form is all lower case, its display form "qmk1…".

#include "crypto/hex.h"

#include <QString>

namespace qm {

// "0x" and the 40 hex digits of a 20-byte address, each letter a capital where the Keccak-256 of
// the lower-case digits has its high bit set at that place (EIP-55).
QString evmChecksumAddress(ByteView address20);
// The EIP-55 form of "0x" and 40 hex digits in any case (blanks around it ignored); any other text
// comes back unchanged.
QString toEvmDisplayAddress(const QString &text);
// First 9 characters, "…", last 5 of toEvmDisplayAddress(text); shorter than 19 comes back whole.
QString shortEvmAddress(const QString &text);
// "0x" and 40 hex digits with capital and small letters both: the form Ethereum shows, which
// never comes from the own chain. Whether its capitals match the checksum does not matter here.
bool inEthereumCase(const QString &text);

} // namespace qm
