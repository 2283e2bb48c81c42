#pragma once
// BIP-39 recovery phrases in English: new phrases, entropy to phrase and back, validation, and the
// 64-byte seed every wallet key is derived from. Phrases, entropy and seeds are secrets: they come
// back in buffers that wipe themselves.

#include "crypto/hex.h"

#include <QStringList>
#include <string_view>

namespace qm {

QM_DECLARE_ERROR(MnemonicException);

// Number of words for each entropy size (bits): 128 -> 12, 160 -> 15, 192 -> 18, 224 -> 21, 256 -> 24.
// Any other strength raises MnemonicException.
SecretString generateMnemonic(int strength = 128);

// 16, 20, 24, 28 or 32 bytes of entropy -> words separated by single blanks.
SecretString entropyToMnemonic(ByteView entropy);

// The entropy of a phrase typed in any case and spacing. Raises MnemonicException for a wrong word
// count, for the first word not in the list, or for a checksum that does not match.
SecretBytes mnemonicToEntropy(const SecretString &phrase);

// True when mnemonicToEntropy accepts the phrase.
bool validateMnemonic(const SecretString &phrase);

// The BIP-39 seed (PBKDF2-HMAC-SHA512, 2048 rounds, 64 bytes) of the normalised phrase with the
// salt "mnemonic": no passphrase. Never refuses a phrase.
SecretBytes mnemonicToSeed(const SecretString &phrase);

// mnemonicToSeed with the salt given ("mnemonic" followed by a BIP-39 passphrase). Only the
// standard's published vectors (which use a passphrase) need another salt than "mnemonic".
SecretBytes mnemonicToSeedWithSalt(const SecretString &phrase, std::string_view salt);

// Trimmed, lower-cased, each run of white space replaced by one blank.
SecretString _normalise(const SecretString &text);

// The 2048 words of the BIP-39 English list in the standard's order, loaded once from the
// application's resources.
const QStringList &bip39EnglishWords();

} // namespace qm
