#include "tokdesk/common/token_library.h"

#include "base/system_library.h"
#include "base/text.h"

namespace zorv::desk {
namespace {

template <typename Table>
CK_RV ResolveTable(HMODULE module, const char* exportName, Table*& table) {
  const auto get = FindExport<CK_RV (*)(Table**)>(module, exportName);
  if (!get) return CTokenLibrary::kNotFound;
  const CK_RV result = get(&table);
  if (result == CKR_OK && table) return CKR_OK;
  table = nullptr;
  return result != CKR_OK ? result : CKR_GENERAL_ERROR;
}

}  // namespace

CTokenLibrary& CTokenLibrary::Instance() {
  static CTokenLibrary& library = *new CTokenLibrary;
  return library;
}

bool CTokenLibrary::Bind(std::wstring_view fileName) {
  if (Load(fileName) == CKR_OK && Initialize() == CKR_OK) return true;
  Unbind();
  return false;
}

CK_RV CTokenLibrary::Load(std::wstring_view fileName) {
  if (m_module) return CKR_OK;
  m_module = LoadSystemLibrary(fileName);
  CK_RV result = ResolveTable(m_module.Get(), "C_GetFunctionList", m_functions);
  if (result == CKR_OK)
    result = ResolveTable(m_module.Get(), "E_GetAuxFunctionList", m_auxFunctions);
  if (result != CKR_OK) Unbind();
  return result;
}

CK_RV CTokenLibrary::Initialize(Preinitialized preinitialized) {
  if (!m_functions) return CKR_OPERATION_NOT_INITIALIZED;
  if (m_initialized) return CKR_OK;
  const CK_RV result = m_functions->C_Initialize(nullptr);
  m_initialized = result == CKR_OK || (result == CKR_CRYPTOKI_ALREADY_INITIALIZED &&
                                       preinitialized == Preinitialized::kAccept);
  return m_initialized ? CKR_OK : result;
}

void CTokenLibrary::Finalize() {
  if (std::exchange(m_initialized, false)) m_functions->C_Finalize(nullptr);
}

void CTokenLibrary::Unbind() {
  Finalize();
  m_functions = nullptr;
  m_auxFunctions = nullptr;
  m_module.Reset();
}

CK_RV CTokenLibrary::GetSlotList(std::vector<CK_SLOT_ID>& slots) const {
  // A reader may arrive between the two calls.
  constexpr int kTries = 5;
  CK_RV result = m_functions ? CKR_BUFFER_TOO_SMALL : CKR_OPERATION_NOT_INITIALIZED;
  CK_ULONG count = 0;
  for (int tries = 0; tries < kTries && result == CKR_BUFFER_TOO_SMALL; ++tries) {
    result = m_functions->C_GetSlotList(CK_FALSE, nullptr, &count);
    if (result != CKR_OK) break;
    slots.resize(count);
    result = m_functions->C_GetSlotList(CK_FALSE, slots.data(), &count);
  }
  slots.resize(result == CKR_OK ? std::min<size_t>(count, slots.size()) : 0);
  return result;
}

std::wstring FieldText(ByteView field) {
  std::string_view bytes = UpToZero(reinterpret_cast<const char*>(field.data()), field.size());
  bytes = bytes.substr(0, bytes.find_last_not_of(' ') + 1);
  const std::wstring utf8 = NarrowToWide(bytes, CP_UTF8, MB_ERR_INVALID_CHARS);
  return utf8.empty() ? NarrowToWide(bytes, CP_ACP) : utf8;
}

}  // namespace zorv::desk
