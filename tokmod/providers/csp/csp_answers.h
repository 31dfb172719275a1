#pragma once

#include "tokmod/core/base/output_buffer.h"
#include "tokmod/providers/common/provider_setup.h"

namespace zorv::tokmod {

// Hands out a value by CryptoAPI's rule: a null buffer asks for the size, a short one is told it
// and gets ERROR_MORE_DATA.
inline BOOL Answer(ByteView value, BYTE* data, DWORD* length) {
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  const CK_RV result = OutputBuffer(data, length).Put(value);
  return result == CKR_OK ? TRUE : Fail(result == kBufferTooSmall ? ERROR_MORE_DATA : NTE_FAIL);
}

inline BOOL AnswerDword(DWORD value, BYTE* data, DWORD* length) {
  return Answer(BytesOf(value), data, length);
}

}  // namespace zorv::tokmod
