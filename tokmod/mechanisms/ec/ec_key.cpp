/*
 * Reads byte strings as scalars and points of one curve, and signs, verifies and agrees on secrets
 * with them. A key starts with only its group; the setters or EcKeyGenerate fill its halves, and
 * an operation whose half is absent returns empty or false. Point multiplications by a private
 * value or nonce go through SecretMultiple, while verification handles public values and calls
 * EcPointsMul directly.
 */
#include "tokmod/mechanisms/ec/ec_key.h"

#include "base/byte_writer.h"
#include "tokmod/mechanisms/ec/ec_modular.h"
#include "tokmod/mechanisms/soft_random.h"

namespace zorv::tokmod {
namespace {

bool IsScalar(const EcGroup& group, const EcBignum& value) {
  return !value.IsZero() && EcBnCmpAbs(value, group.order) < 0;
}

// As many of the leftmost bits as the order has.
EcBignum LeftmostBits(const EcGroup& group, ByteView bytes) {
  EcBignum number = EcBnFromBin(bytes);
  // A 32-byte digest under a 192-bit order has 64 bits too many and is shifted right by 64; a
  // 20-byte digest under a 256-bit order is kept whole. The result can still reach n, so callers
  // reduce or reject it.
  const int excess = 8 * static_cast<int>(bytes.size()) - EcBnNumBits(group.order);
  if (excess > 0) EcBnRShift(number, number, excess);
  return number;
}

// Uniform in 1..n-1, by rejection.
std::optional<EcBignum> RandomScalar(const EcGroup& group) {
  SecureBytes bytes(EcOrderLength(group));
  // A zero return ends the search with nothing. Reducing a candidate instead of drawing again
  // would favour small scalars.
  while (SoftRandomBytes(bytes) != 0) {
    const EcBignum candidate = LeftmostBits(group, bytes);
    if (IsScalar(group, candidate)) return candidate;
  }
  return {};
}

// The multiplication's time follows the scalar's length, and a few known nonce lengths give a key
// away. Adding the order once or twice makes all lengths equal.
std::optional<EcPoint> SecretMultiple(const EcGroup& group, EcBignum scalar, const EcPoint& point) {
  while (EcBnNumBits(scalar) <= EcBnNumBits(group.order)) EcBnAdd(scalar, scalar, group.order);
  // n times a point whose order divides n is infinity, so the added orders leave the product
  // unchanged. For a 256-bit n the scalar ends with exactly 257 bits.
  return EcPointGetAffine(group, EcPointMul(group, scalar, point));
}

// The inversion's time follows its operand, so it only ever sees a random multiple.
std::optional<EcBignum> SecretInverse(const EcGroup& group, const EcBignum& value) {
  const std::optional<EcBignum> blind = RandomScalar(group);
  if (!blind) return {};
  // The blind cancels out: (value * blind)^-1 * blind = value^-1. With n = 13, value 5 and blind
  // 3, the product is 2, its inverse 7, and 7 * 3 = 8 (mod 13), the inverse of 5.
  const auto inverse = EcBnModInverse(EcBnModMul(value, *blind, group.order), group.order);
  if (!inverse) return {};
  return EcBnModMul(*inverse, *blind, group.order);
}

std::optional<EcPoint> ParsePoint(const EcGroup& group, ByteView point) {
  return EcPointFromOctets(group, ByteWriter().U8(kEcUncompressedForm).Put(point).View());
}

}  // namespace

std::optional<EcKey> EcKeyNew(int curveId) {
  const std::optional<EcGroup> group = EcGroupNewByCurveId(curveId);
  if (!group) return {};
  return EcKey{*group};
}

bool EcKeySetPrivate(EcKey& key, ByteView value) {
  const EcBignum number = EcBnFromBin(value);
  if (!IsScalar(key.group, number)) return false;
  // Reached only by a value in range, so a refusal leaves the former one in place. The public half
  // is not derived here.
  key.privateValue = number;
  return true;
}

bool EcKeySetPublic(EcKey& key, ByteView point) {
  const std::optional<EcPoint> parsed = ParsePoint(key.group, point);
  if (parsed) key.publicKey = parsed;
  return parsed.has_value();
}

Bytes EcKeyGetPublic(const EcKey& key) {
  if (!key.publicKey) return {};
  // The octets are a temporary that dies with this statement, so the bytes after the form byte are
  // copied out.
  return ToBytes(ByteView(EcPointToOctets(key.group, *key.publicKey)).subspan(1));
}

SecureBytes EcKeyGetPrivate(const EcKey& key) {
  return key.privateValue ? EcBnToBin(*key.privateValue, EcOrderLength(key.group)) : SecureBytes();
}

bool EcKeyGenerate(EcKey& key, ByteView seed) {
  const std::optional<EcBignum> d = seed.empty() ? RandomScalar(key.group) : EcBnFromBin(seed);
  // A seed is neither hashed nor reduced: zero, or n and above, fails here before the key is
  // changed.
  if (!d || !IsScalar(key.group, *d)) return false;
  key.privateValue = d;
  key.publicKey = SecretMultiple(key.group, *d, key.group.generator);
  return key.publicKey.has_value();
}

std::optional<Bytes> EcdsaSignRS(ByteView digest, const EcKey& key) {
  const EcGroup& group = key.group;
  const EcBignum &n = group.order, e = LeftmostBits(group, digest);
  if (!key.privateValue) return {};
  while (const std::optional<EcBignum> k = RandomScalar(group)) {
    const std::optional<EcPoint> point = SecretMultiple(group, *k, group.generator);
    const std::optional<EcBignum> kInverse = SecretInverse(group, *k);
    if (!point || !kInverse) break;
    const EcBignum r = EcBnNnMod(point->X, n);
    const EcBignum s =
        EcBnModMul(*kInverse, EcBnModAdd(e, EcBnModMul(*key.privateValue, r, n), n), n);
    // With r = 0 the private value would drop out of s, and s = 0 has no inverse for the verifier.
    // Either case needs a fresh nonce.
    if (r.IsZero() || s.IsZero()) continue;
    return Concat({EcBnToBin(r, EcOrderLength(group)), EcBnToBin(s, EcOrderLength(group))});
  }
  return {};
}

bool EcdsaVerifyRS(ByteView digest, ByteView signature, const EcKey& key) {
  const EcGroup& group = key.group;
  const size_t length = EcOrderLength(group);
  if (!key.publicKey || signature.size() != 2 * length) return false;
  const EcBignum r = EcBnFromBin(signature.first(length)), s = EcBnFromBin(signature.last(length));
  const std::optional<EcBignum> w = EcBnModInverse(s, group.order);
  // EcBnModInverse returns nothing for a multiple of n, so it may run before these range checks; w
  // is read only after them.
  if (!IsScalar(group, r) || !IsScalar(group, s) || !w) return false;

  const EcBignum u1 = EcBnModMul(LeftmostBits(group, digest), *w, group.order);
  const EcBignum u2 = EcBnModMul(r, *w, group.order);
  const std::optional<EcPoint> point =
      EcPointGetAffine(group, EcPointsMul(group, {{u1, group.generator}, {u2, *key.publicKey}}));
  // u1 * G + u2 * Q = s^-1 * (e + r * d) * G = k * G for a genuine signature. Its x is reduced
  // modulo n because signing reduced r the same way.
  return point && EcBnNnMod(point->X, group.order) == r;
}

std::optional<SecureBytes> EcdhComputeSecret(const EcKey& key, ByteView peerPoint) {
  const std::optional<EcPoint> peer = ParsePoint(key.group, peerPoint);
  if (!key.privateValue || !peer) return {};
  const std::optional<EcPoint> shared = SecretMultiple(key.group, *key.privateValue, *peer);
  if (!shared) return {};
  return EcBnToBin(shared->X, EcFieldLength(key.group));
}

}  // namespace zorv::tokmod
