#include "tokmod/core/card/card_queries.h"

namespace zorv::tokmod {
namespace {

constexpr uint8_t kTagMemory = 0x82;
constexpr uint8_t kTagVersion = 0x83;

}  // namespace

CK_RV ReadCardMemory(CardSession& session, CardMemory& memory) {
  SecureBytes answer;
  if (session.GetCardData(kTagMemory, 5, answer) != CKR_OK) return CKR_DEVICE_ERROR;
  memory = {answer[3] * 1024ul, answer[4] * 1024ul};
  return CKR_OK;
}

CK_RV ReadCardVersion(CardSession& session, CK_VERSION& version) {
  SecureBytes answer;
  if (session.GetCardData(kTagVersion, 14, answer) != CKR_OK) return CKR_DEVICE_ERROR;
  // The first cards spend a byte on each number, the later ones a nibble.
  const bool isFirst = answer[12] == 1 && answer[13] == 0;
  version.major = isFirst ? 1 : answer[12] >> 4;
  version.minor = isFirst ? 0 : answer[12] & 0x0F;
  return CKR_OK;
}

CK_RV ReadCardRandom(CardSession& session, MutableByteView buffer) {
  if (!buffer.data()) return CKR_ARGUMENTS_BAD;
  while (!buffer.empty()) {
    const uint16_t asked = buffer.size() == 8 ? 8 : 16;  // The card knows no other sizes.
    SecureBytes random;
    RETURN_IF_FAILED(session.Send({.instruction = kGetChallenge, .le = asked}, random));
    if (random.size() != asked) return CKR_DEVICE_ERROR;
    const size_t used = std::min(random.size(), buffer.size());
    std::copy_n(random.begin(), used, buffer.begin());
    buffer = buffer.subspan(used);
  }
  return CKR_OK;
}

}  // namespace zorv::tokmod
