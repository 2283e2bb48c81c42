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

// Every field where typed or pasted text names an account or contract on Ethereum or a chain like
// it reads it here: "0x" and 40 hex digits (blanks around it ignored), given back as "0x" and 40
// lower-case digits. Refused, as AddressFormatException: an address of the own chain ("qmk1…",
// "qmkm1…"), which names another account with the same bytes, in ownChainFormRefusal()'s words; a
// mixed-case address whose capitals are not its EIP-55 checksum (a character was mistyped or
// changed), in checksumRefusal()'s; any other form in the field's own `formRefusal`. One case
// throughout (all small or all capitals) carries no checksum and is taken.
QString readEvmAddress(const QString &typed, const QString &formRefusal);
QString ownChainFormRefusal();
QString checksumRefusal();

} // namespace qm
