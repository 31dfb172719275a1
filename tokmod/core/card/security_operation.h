#pragma once

#include "tokmod/core/card/card_session.h"

namespace zorv::tokmod {

// On-card cryptography is MANAGE SECURITY ENVIRONMENT, which names algorithm and key, and then
// PERFORM SECURITY OPERATION. Both belong in one sequence.

struct ParameterPair {
  uint8_t p1;
  uint8_t p2;
};

inline constexpr ParameterPair kSetForSigning{0x41, 0xB6};
inline constexpr ParameterPair kSetForDeciphering{0x41, 0xB8};
inline constexpr ParameterPair kSetForEnciphering{0x81, 0xB8};

inline constexpr ParameterPair kDecipher{0x80, 0x86};
inline constexpr ParameterPair kEncipher{0x86, 0x80};
inline constexpr ParameterPair kHashMessage{0x90, 0x80};
inline constexpr ParameterPair kFinishHash{0x90, 0xA0};
inline constexpr ParameterPair kComputeSignature{0x9E, 0x9A};

// What one such command leaves of the card's I/O size for its data.
inline size_t MaxOperationData(const CardSession& session) { return session.IoSize() - 128; }

[[nodiscard]] inline CK_RV ManageSecurityEnvironment(CardSession& session, ParameterPair use,
                                                     uint8_t algorithm, ByteView keyReference) {
  const Bytes data = ByteWriter().U8(0x80).U8(1).U8(algorithm).Put(keyReference).Take();
  return session.Send({kManageSecurityEnvironment, use.p1, use.p2, data});
}

// Every operation has a result, so an empty answer is the card's failure.
[[nodiscard]] inline CK_RV PerformSecurityOperation(CardSession& session, ParameterPair operation,
                                                    ByteView data, SecureBytes& result,
                                                    uint16_t le = 0) {
  RETURN_IF_FAILED(session.Send(
      {kPerformSecurityOperation, operation.p1, operation.p2, data, le, true}, result));
  return result.empty() || (le != 0 && result.size() != le) ? CKR_DEVICE_ERROR : CKR_OK;
}

}  // namespace zorv::tokmod
