#pragma once

#include <string>

#include "base/bytes.h"
#include "base/win32_handles.h"
#include "include/tokmod_aux.h"

namespace zorv::desk {

inline constexpr wchar_t kTokenLibraryFile[] = L"tokmod.dll";
inline constexpr wchar_t kCspName[] = L"ZORV-CA Kel PKI Token CSP v1.0";

// The token library, loaded at run time from the system folder. The tables do not change between
// binding and unbinding, so any thread may use them then.
class CTokenLibrary {
 public:
  // Never destroyed: a program unbinds it once its threads have ended.
  static CTokenLibrary& Instance();

  // Load and Initialize; a failure leaves nothing loaded. Calling it again changes nothing.
  [[nodiscard]] bool Bind(std::wstring_view fileName = kTokenLibraryFile);
  // Loads the library and resolves both tables, or neither: CKR_OK, kNotFound when the library or
  // one of its two entry points is missing, else what the entry point answered.
  [[nodiscard]] CK_RV Load(std::wstring_view fileName = kTokenLibraryFile);
  static constexpr CK_RV kNotFound = CKR_FUNCTION_FAILED;

  // Whether a library that someone else in the process has initialised will do.
  enum class Preinitialized { kAccept, kRefuse };
  // C_Initialize on the loaded library; CKR_CRYPTOKI_ALREADY_INITIALIZED counts as CKR_OK when
  // accepted.
  [[nodiscard]] CK_RV Initialize(Preinitialized preinitialized = Preinitialized::kAccept);
  // C_Finalize, which ends every pending wait for an event. The library stays loaded.
  void Finalize();
  void Unbind();

  // Null while the library is not loaded.
  CK_FUNCTION_LIST* FunctionList() const { return m_functions; }
  E_AUX_FUNCTION_LIST* AuxFunctionList() const { return m_auxFunctions; }

  // Every slot, with or without a token; none after a failure.
  [[nodiscard]] CK_RV GetSlotList(std::vector<CK_SLOT_ID>& slots) const;

 private:
  CK_FUNCTION_LIST* m_functions = nullptr;
  E_AUX_FUNCTION_LIST* m_auxFunctions = nullptr;
  UniqueModule m_module;
  bool m_initialized = false;
};

// The text of a blank-padded field, such as a token's label: UTF-8, else ANSI.
std::wstring FieldText(ByteView field);

}  // namespace zorv::desk
