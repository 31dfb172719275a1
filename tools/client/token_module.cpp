#include "tools/client/token_module.h"

#include <sstream>

#include "base/system_library.h"

namespace zorv::client {
namespace {

template <typename List>
const List& FunctionList(const char* getter) {
  const auto get = FindExport<CK_RV (*)(List**)>(TokenModule(), getter);
  if (!get) throw std::runtime_error(std::string("tokmod.dll does not export ") + getter);
  List* list;
  Require(get(&list));
  return *list;
}

}  // namespace

void Require(CK_RV result, std::source_location where) {
  if (result == CKR_OK) return;
  std::ostringstream message;
  message << where.file_name() << ':' << where.line() << ": PKCS#11 error 0x" << std::hex << result;
  throw std::runtime_error(message.str());
}

HMODULE TokenModule() {
  static const HMODULE module = LoadSystemLibrary(L"tokmod.dll").Release();
  if (!module) throw std::runtime_error("tokmod.dll is not installed");
  return module;
}

const CK_FUNCTION_LIST& P11() {
  static const auto& list = FunctionList<CK_FUNCTION_LIST>("C_GetFunctionList");
  return list;
}

const E_AUX_FUNCTION_LIST& Aux() {
  static const auto& list = FunctionList<E_AUX_FUNCTION_LIST>("E_GetAuxFunctionList");
  return list;
}

void InitializeOnce() {
  static const CK_RV result = P11().C_Initialize(nullptr);
  if (result != CKR_CRYPTOKI_ALREADY_INITIALIZED) Require(result);
}

std::vector<CK_SLOT_ID> SlotsWithToken() {
  std::vector<CK_SLOT_ID> slots(64);
  CK_ULONG count = slots.size();
  Require(P11().C_GetSlotList(CK_TRUE, slots.data(), &count));
  slots.resize(count);
  return slots;
}

std::string FieldText(ByteView field) {
  const std::string_view text = AsText(field);
  return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
}

CK_RV FormatToken(CK_SLOT_ID slot, const TokenSetup& setup) {
  E_PRIVATE_INIT_PARAMS params{.label = setup.label.c_str(),
                               .soPin = setup.soPin.c_str(),
                               .userPin = setup.userPin.c_str(),
                               .soMaxRetries = setup.soTries,
                               .userMaxRetries = setup.userTries,
                               .loginTimeout = setup.loginTimeoutMs};
  return Aux().E_PrivateInitToken(slot, &params);
}

}  // namespace zorv::client
