#include "tokmod/core/card/mechanism_table.h"

#include <array>
#include <bit>

#include "base/byte_reader.h"

namespace zorv::tokmod {
namespace {

using Entries = std::map<CK_MECHANISM_TYPE, CK_MECHANISM_INFO>;
using KeySizes = std::array<CK_ULONG, 4>;

struct Rows {
  CK_MECHANISM_INFO info;
  std::array<std::optional<CK_MECHANISM_TYPE>, 9> types;
};

constexpr size_t kMaxCardMechanisms = 128;
constexpr CK_FLAGS kCipher = CKF_ENCRYPT | CKF_DECRYPT;
constexpr CK_FLAGS kSignature = CKF_SIGN | CKF_VERIFY;
constexpr CK_FLAGS kRsaUses =
    kCipher | kSignature | CKF_SIGN_RECOVER | CKF_VERIFY_RECOVER | CKF_WRAP | CKF_UNWRAP;

// Always offered; a card that lists one states its key sizes.
constexpr Rows kGeneralRows[] = {
    {{8, 2048, kCipher}, {CKM_RC4}},
    {{8, 1024, kCipher}, {CKM_RC2_ECB, CKM_RC2_CBC, CKM_RC2_CBC_PAD}},
    {{128, 256, kCipher}, {CKM_AES_ECB, CKM_AES_CBC, CKM_AES_CBC_PAD}},
    {{64, 64, kCipher}, {CKM_DES_ECB, CKM_DES_CBC, CKM_DES_CBC_PAD}},
    {{128, 192, kCipher}, {CKM_DES3_ECB, CKM_DES3_CBC, CKM_DES3_CBC_PAD}},
    {{0, 0, CKF_DIGEST},
     {CKM_MD2, CKM_MD5, CKM_SHA_1, CKM_SHA224, CKM_SHA256, CKM_SHA384, CKM_SHA512, CKM_SHA512_224,
      CKM_SHA512_256}},
    {{8, 2048, CKF_GENERATE}, {CKM_RC4_KEY_GEN, CKM_GENERIC_SECRET_KEY_GEN}},
    {{8, 1024, CKF_GENERATE}, {CKM_RC2_KEY_GEN}},
    {{16, 32, CKF_GENERATE}, {CKM_AES_KEY_GEN}},
    {{56, 56, CKF_GENERATE}, {CKM_DES_KEY_GEN}},
    {{112, 112, CKF_GENERATE}, {CKM_DES3_KEY_GEN}},
    {{128, 2048, CKF_GENERATE_KEY_PAIR}, {CKM_DH_PKCS_KEY_PAIR_GEN}},
    {{128, 2048, CKF_DERIVE}, {CKM_DH_PKCS_DERIVE}},
    {{8, 2048, kSignature}, {CKM_SHA_1_HMAC}},
    {{1024, 2048, kCipher}, {CKM_RSA_PKCS_OAEP}},
    {{1024, 2048, kSignature},
     {CKM_RSA_PKCS_PSS, CKM_SHA1_RSA_PKCS_PSS, CKM_SHA224_RSA_PKCS_PSS, CKM_SHA256_RSA_PKCS_PSS,
      CKM_SHA384_RSA_PKCS_PSS, CKM_SHA512_RSA_PKCS_PSS}},
};

// Always offered; a card that lists one gives a bit for each of kRsaSizes.
constexpr KeySizes kRsaSizes = {512, 768, 1024, 2048};
constexpr Rows kRsaRows[] = {
    {{512, 2048, CKF_GENERATE_KEY_PAIR}, {CKM_RSA_PKCS_KEY_PAIR_GEN}},
    {{512, 2048, kRsaUses}, {CKM_RSA_PKCS, CKM_RSA_X_509}},
    {{512, 2048, kSignature},
     {CKM_MD2_RSA_PKCS, CKM_MD5_RSA_PKCS, CKM_SHA1_RSA_PKCS, CKM_SHA224_RSA_PKCS,
      CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS}},
    {{1024, 2048, kSignature}, {CKM_SHA512_RSA_PKCS}},
};

// Offered only when the card lists them, with a bit for each of kEcSizes.
constexpr KeySizes kEcSizes = {192, 256, 384, 512};
constexpr Rows kEcRows[] = {
    {{192, 256, CKF_GENERATE_KEY_PAIR | CKF_EC_F_P | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS},
     {CKM_EC_KEY_PAIR_GEN}},
    {{192, 256, kSignature}, {CKM_ECDSA, CKM_ECDSA_SHA1}},
};

// The second is offered like the first when the card lists the first.
constexpr std::pair<CK_MECHANISM_TYPE, CK_MECHANISM_TYPE> kX931Twins[] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_RSA_X9_31_KEY_PAIR_GEN},
    {CKM_RSA_PKCS, CKM_RSA_X9_31},
    {CKM_RSA_PKCS, CKM_SHA1_RSA_X9_31},
};

bool ParseCardList(ByteView list, Entries& entries, std::vector<CK_MECHANISM_TYPE>& order) {
  ByteReader in(list);
  uint16_t count;
  if (!in.Be16(count)) return false;
  while (count-- > 0) {
    uint32_t type, flags;
    uint16_t min, max;
    if (!in.Be32(type) || !in.Be16(min) || !in.Be16(max) || !in.Be32(flags)) return false;
    entries.emplace(type, CK_MECHANISM_INFO{min, max, flags});
    if (order.size() < kMaxCardMechanisms) order.push_back(type);
  }
  return true;
}

CK_MECHANISM_INFO Merge(CK_MECHANISM_INFO row, const CK_MECHANISM_INFO& listed,
                        const KeySizes* sizes) {
  row.flags |= listed.flags;
  if (!sizes) return {listed.ulMinKeySize, listed.ulMaxKeySize, row.flags};
  const unsigned bits = listed.ulMaxKeySize & 0x0F;
  if (bits == 0) return row;
  return {(*sizes)[std::countr_zero(bits)], (*sizes)[std::bit_width(bits) - 1], row.flags};
}

void Offer(Entries& offered, std::span<const Rows> group, const Entries& listed,
           const KeySizes* sizes) {
  for (const auto& [info, types] : group) {
    for (const auto& type : types) {
      if (!type) break;
      const auto entry = listed.find(*type);
      offered.emplace(*type, entry == listed.end() ? info : Merge(info, entry->second, sizes));
    }
  }
}

}  // namespace

std::optional<MechanismTable> BuildMechanismTable(ByteView cardList) {
  MechanismTable table;
  Entries listed;
  if (!ParseCardList(cardList, listed, table.onCard)) return std::nullopt;

  Entries& offered = table.offered;
  Offer(offered, kEcRows, listed, &kEcSizes);
  std::erase_if(offered, [&](const auto& row) { return !listed.contains(row.first); });
  Offer(offered, kGeneralRows, listed, nullptr);
  Offer(offered, kRsaRows, listed, &kRsaSizes);
  for (const auto& [model, twin] : kX931Twins) {
    if (listed.contains(model)) offered.emplace(twin, offered.at(model));
  }
  offered.insert(listed.begin(), listed.end());

  if (const auto pairs = listed.find(CKM_RSA_PKCS_KEY_PAIR_GEN); pairs != listed.end()) {
    table.rsaKeySizeFlags = pairs->second.ulMaxKeySize & 0xFF;
    // A SHA-512 DigestInfo does not fit the smaller moduli.
    if (const CK_MECHANISM_INFO& sizes = offered.at(pairs->first); sizes.ulMinKeySize < 1024) {
      CK_MECHANISM_INFO& sha512 = offered.at(CKM_SHA512_RSA_PKCS);
      sha512 = {1024, sizes.ulMaxKeySize, sha512.flags};
    }
  }
  return table;
}

}  // namespace zorv::tokmod
