/*
 * qm_pool_ffi: our own stand-in for the native pool library that Quen Mark loads at run time.
 *
 * It makes blinding factors, Pedersen commitments on secp256k1 and the proofs of the pool's
 * deposit, transfer and withdrawal bodies. It shares no code with the application.
 *
 *   H          a second generator with no known discrete logarithm: the first x = tagged
 *              SHA-256("quenmark/pool/H/v1", counter byte) that is on the curve, with even y.
 *   commitment C = value·H + blinding·G; on the chain it is the 32-byte x coordinate of C. The
 *              parity of y travels in the bodies (below) so that a verifier can sum the points.
 *   excess     E = Σ outputs + (public amounts)·H − Σ inputs. The amounts balance exactly when E
 *              has no H part, i.e. when its discrete logarithm to G is known.
 *
 * Proofs (all Schnorr, deterministic nonces, challenge = tagged SHA-256 of the statement, the
 * nonce point R and the message):
 *   deposit    a Schnorr signature over the excess E = Σ C − amount·H, key Σ blinding. A zero key
 *              (the blindings cancel out) is refused.
 *   transfer   a Schnorr signature over the kernel point E + G, key (Σ r_out − Σ r_in) + 1: the
 *              "+ G" keeps a transfer whose change took the balancing blinding (E the point at
 *              infinity) signable. Knowing the key of E + G is knowing the key of E.
 *   withdrawal the change takes the balancing blinding, so Σ inputs − change − (amount + fee)·H
 *              must be exactly the point at infinity (the verifier checks it). The proof is a
 *              Schnorr proof of knowledge of the change notes' opening (value and blinding, on H
 *              and G), whose challenge binds the address, the amount and the fee, so nobody who
 *              sees the transaction can redirect the payout.
 *
 * NOT provided: range proofs. Nothing proves that a committed value is non-negative and below
 * 2^64, so a spender who builds bodies by hand can commit to a "negative" value and create value
 * out of nothing. This library is a stand-in for development and tests, not a private money system.
 * A transfer whose blindings balance exactly has a public kernel key (1) and can be re-blinded by
 * whoever sees it before it is mined (the outputs become unspendable; nothing can be stolen).
 *
 * Return codes: 0 success; -1 an argument is unusable (null pointer, bad count, a blinding that
 * is not a scalar, a commitment that would be the point at infinity); -2 the amounts do not
 * balance (deposit: or the blindings cancel out); -3 internal failure; -4 the output buffer is
 * smaller than the size now in *written (a size query passes out = NULL and capacity 0).
 *
 * Byte layouts (all integers big-endian):
 *   deposit body   n | n × 32 commitment x | u16 len, n parity bytes (0x02/0x03) |
 *                  u16 len, signature (R 33 compressed, s 32) | 0
 *   transfer body  nIn | nIn × 32 | nOut | nOut × 32 |
 *                  u16 len, proof: (nIn + nOut) parity bytes, signature (R 33, s 32) | 0
 *   withdrawal     count parity bytes of the change notes, R 33, s_value 32, s_blinding 32
 *   (the trailing 0 of the bodies is an empty memo list)
 */
#ifndef QM_POOL_FFI_H
#define QM_POOL_FFI_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(QM_POOL_FFI_BUILD)
#    define QM_POOL_API __declspec(dllexport)
#  else
#    define QM_POOL_API __declspec(dllimport)
#  endif
#else
#  define QM_POOL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The shape of this interface: 3. */
QM_POOL_API int32_t qm_pool_abi(void);

QM_POOL_API int32_t qm_pool_new_blinding(uint8_t *out32);
QM_POOL_API int32_t qm_pool_commit(uint64_t value, const uint8_t *blinding32, uint8_t *out32);
/* The blinding of one further output that makes Σ outs + out equal Σ ins (mod the group order). */
QM_POOL_API int32_t qm_pool_balancing(const uint8_t *ins, intptr_t n, const uint8_t *outs, intptr_t m,
                                      uint8_t *out32);

QM_POOL_API int32_t qm_pool_build_deposit(uint64_t amount, const uint64_t *values, const uint8_t *blindings,
                                          intptr_t count, uint8_t *out, intptr_t capacity, intptr_t *written);
QM_POOL_API int32_t qm_pool_build_transfer(const uint64_t *inValues, const uint8_t *inBlindings, intptr_t nIn,
                                           const uint64_t *outValues, const uint8_t *outBlindings, intptr_t nOut,
                                           uint64_t fee, uint8_t *out, intptr_t capacity, intptr_t *written);
QM_POOL_API int32_t qm_pool_build_withdraw_proof(const uint64_t *values, const uint8_t *blindings, intptr_t count,
                                                 const uint8_t *address20, uint64_t amount, uint64_t fee,
                                                 uint8_t *out, intptr_t capacity, intptr_t *written);

/* Beyond the application's interface: what a verifier (the test chain, the tests) needs. */

/* The full commitment point, 33 bytes compressed. */
QM_POOL_API int32_t qm_pool_commit_point(uint64_t value, const uint8_t *blinding32, uint8_t *out33);
/* 0 when the body (from its count byte; anything after the second field is ignored) is a valid
 * deposit of `amount`; -2 when its proof fails; -1 when it cannot be read. */
QM_POOL_API int32_t qm_pool_verify_deposit(const uint8_t *body, intptr_t length, uint64_t amount);
/* The same for a transfer body paying `fee`. The chain must also check that each input's parity
 * byte in the proof is the one it stored for that commitment. */
QM_POOL_API int32_t qm_pool_verify_transfer(const uint8_t *body, intptr_t length, uint64_t fee);
/* A withdrawal: the inputs as 33-byte points (the chain keeps their parity), the change
 * commitments (count × 32), the proof, the address, the amount and the fee. */
QM_POOL_API int32_t qm_pool_verify_withdraw(const uint8_t *inputs33, intptr_t nIn, const uint8_t *change32,
                                            intptr_t count, const uint8_t *proof, intptr_t proofLength,
                                            const uint8_t *address20, uint64_t amount, uint64_t fee);

#ifdef __cplusplus
}
#endif

#endif
