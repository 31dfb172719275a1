/*
 * Turns the result codes of several programming interfaces into Outcome values, a text for reports
 * and a verdict on whether a code misleads. An Outcome keeps its code together with the interface
 * it came from, because both the table that names the code and the list of misleading codes are
 * chosen by that interface. The two name tables are built on first use and only read after that.
 */
#include <cstdio>
#include <map>
#include "tests/interruption/operation.h"

namespace zorv::test {
namespace {

const std::map<uint32_t, const char*>& Pkcs11Names() {
  static const std::map<uint32_t, const char*> names = {
      {CKR_GENERAL_ERROR, "CKR_GENERAL_ERROR"},
      {CKR_FUNCTION_FAILED, "CKR_FUNCTION_FAILED"},
      {CKR_ARGUMENTS_BAD, "CKR_ARGUMENTS_BAD"},
      {CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR"},
      {CKR_DEVICE_MEMORY, "CKR_DEVICE_MEMORY"},
      {CKR_DEVICE_REMOVED, "CKR_DEVICE_REMOVED"},
      {CKR_OBJECT_HANDLE_INVALID, "CKR_OBJECT_HANDLE_INVALID"},
      {CKR_KEY_HANDLE_INVALID, "CKR_KEY_HANDLE_INVALID"},
      {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT"},
      {CKR_PIN_LOCKED, "CKR_PIN_LOCKED"},
      {CKR_SESSION_CLOSED, "CKR_SESSION_CLOSED"},
      {CKR_SESSION_HANDLE_INVALID, "CKR_SESSION_HANDLE_INVALID"},
      {CKR_TOKEN_NOT_PRESENT, "CKR_TOKEN_NOT_PRESENT"},
      {CKR_TOKEN_NOT_RECOGNIZED, "CKR_TOKEN_NOT_RECOGNIZED"},
      {CKR_USER_NOT_LOGGED_IN, "CKR_USER_NOT_LOGGED_IN"},
      {CKR_USER_ALREADY_LOGGED_IN, "CKR_USER_ALREADY_LOGGED_IN"},
      {CKR_OPERATION_NOT_INITIALIZED, "CKR_OPERATION_NOT_INITIALIZED"},
  };
  return names;
}

// The minidriver's SCARD_* codes and the NTE_* codes of CryptoAPI and the key storage provider do
// not overlap.
const std::map<uint32_t, const char*>& WindowsNames() {
// Some of these constants are signed and negative, and the braces would refuse them as a narrowing
// conversion without the cast to the table's key type.
#define ZORV_NAMED(code) \
  { static_cast<uint32_t>(code), #code }
  static const std::map<uint32_t, const char*> names = {
      ZORV_NAMED(SCARD_F_INTERNAL_ERROR),
      ZORV_NAMED(SCARD_E_INVALID_PARAMETER),
      ZORV_NAMED(SCARD_E_NO_MEMORY),
      ZORV_NAMED(SCARD_E_NO_SMARTCARD),
      ZORV_NAMED(SCARD_E_UNEXPECTED),
      ZORV_NAMED(SCARD_E_FILE_NOT_FOUND),
      ZORV_NAMED(SCARD_E_COMM_DATA_LOST),
      ZORV_NAMED(SCARD_E_WRITE_TOO_MANY),
      ZORV_NAMED(SCARD_W_RESET_CARD),
      ZORV_NAMED(SCARD_W_REMOVED_CARD),
      ZORV_NAMED(NTE_BAD_DATA),
      ZORV_NAMED(NTE_BAD_FLAGS),
      ZORV_NAMED(NTE_NO_KEY),
      ZORV_NAMED(NTE_NO_MEMORY),
      ZORV_NAMED(NTE_EXISTS),
      ZORV_NAMED(NTE_PERM),
      ZORV_NAMED(NTE_BAD_KEYSET),
      ZORV_NAMED(NTE_FAIL),
      ZORV_NAMED(NTE_INVALID_HANDLE),
      ZORV_NAMED(NTE_INVALID_PARAMETER),
      ZORV_NAMED(NTE_DEVICE_NOT_READY),
      ZORV_NAMED(E_INVALIDARG),
  };
#undef ZORV_NAMED
  return names;
}

}  // namespace

Outcome Pkcs11Outcome(CK_RV result) {
  // The cast is for platforms where CK_RV is wider than 32 bits: an Outcome keeps the low 32, and
  // the braces accept no implicit narrowing.
  return {Outcome::Api::Pkcs11, static_cast<uint32_t>(result)};
}

std::string Outcome::Text() const {
  if (ok()) return "success";
  const auto& names = api == Api::Pkcs11 ? Pkcs11Names() : WindowsNames();
  // A code that the table lacks is no error; it falls through to the hexadecimal form.
  if (const auto name = names.find(code); name != names.end()) return name->second;
  // Room for "0x", eight digits and the terminator, so each 32-bit code fits: 0x1F becomes
  // "0x0000001F".
  char hex[11];
  snprintf(hex, sizeof hex, "0x%08X", code);
  return hex;
}

// Picks the codes that blame the caller's arguments, and for PKCS#11 also the catch-all
// CKR_GENERAL_ERROR. The same number can be judged differently by interface: NTE_INVALID_PARAMETER
// misleads from CryptoAPI but is not on the minidriver's list.
bool Outcome::Misleading() const {
  switch (api) {
    case Api::Pkcs11:
      return code == CKR_ARGUMENTS_BAD || code == CKR_GENERAL_ERROR;
    case Api::Minidriver:
      return code == static_cast<uint32_t>(SCARD_E_INVALID_PARAMETER);
    case Api::CryptoApi:
    case Api::KeyStorage:
      return code == static_cast<uint32_t>(NTE_INVALID_PARAMETER) ||
             code == static_cast<uint32_t>(E_INVALIDARG);
  }
  // Each case above returns, so only an api value that no case names gets here.
  return false;
}

}  // namespace zorv::test
