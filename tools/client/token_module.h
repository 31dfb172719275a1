#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/win32.h"
#include "include/tokmod_aux.h"

// The installed tokmod.dll as an application sees it: through its exports alone. This is for
// development and tests, and whatever is not expected to fail throws.
namespace zorv::client {

inline constexpr char kUserPin[] = "12345678";
inline constexpr char kSoPin[] = "87654321";

// Throws std::runtime_error unless the result is CKR_OK.
void Require(CK_RV result, std::source_location where = std::source_location::current());

// These load the library on first use, and do not initialise it.
HMODULE TokenModule();
const CK_FUNCTION_LIST& P11();
const E_AUX_FUNCTION_LIST& Aux();

// C_Initialize, once for the process.
void InitializeOnce();

std::vector<CK_SLOT_ID> SlotsWithToken();

// A blank-padded field without its padding.
std::string FieldText(ByteView field);

// PKCS#11 takes its inputs through pointers that are not const.
inline CK_BYTE* In(ByteView bytes) { return const_cast<CK_BYTE*>(bytes.data()); }
inline CK_BYTE* In(std::string_view text) { return In(AsBytes(text)); }

// Runs `call(buffer, &size)` for the size and then for the bytes.
template <typename Call>
Bytes Collect(Call call, std::source_location where = std::source_location::current()) {
  CK_ULONG size = 0;
  Require(call(nullptr, &size), where);
  Bytes bytes(size + 1);  // An empty vector's null would ask again.
  Require(call(bytes.data(), &size), where);
  bytes.resize(size);
  return bytes;
}

struct TokenSetup {
  std::string label = "Demo";
  std::string userPin = kUserPin;
  std::string soPin = kSoPin;
  CK_BYTE userTries = 3;
  CK_BYTE soTries = 3;
  CK_ULONG loginTimeoutMs = 0;
};

// Leaves both PINs marked as to be changed.
[[nodiscard]] CK_RV FormatToken(CK_SLOT_ID slot, const TokenSetup& setup = {});

}  // namespace zorv::client
