// Stands in for a token library that is installed but cannot be used: its C_Initialize answers
// that someone else has initialised it, and the table getter that ZORV_FAILING_GETTER names fails.
#include <cstdlib>
#include <string_view>

#include "include/tokmod_aux.h"

namespace {

bool Fails(std::string_view getter) {
  const char* failing = std::getenv("ZORV_FAILING_GETTER");
  return failing && getter == failing;
}

CK_RV Initialize(CK_VOID_PTR) { return CKR_CRYPTOKI_ALREADY_INITIALIZED; }

CK_RV Finalize(CK_VOID_PTR) { return CKR_CRYPTOKI_NOT_INITIALIZED; }

CK_FUNCTION_LIST g_functions = {
    .version = {2, 20}, .C_Initialize = Initialize, .C_Finalize = Finalize};
E_AUX_FUNCTION_LIST g_auxiliary = {.version = {1, 0}};

}  // namespace

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (Fails("C_GetFunctionList")) return CKR_HOST_MEMORY;
  *list = &g_functions;
  return CKR_OK;
}

extern "C" CK_RV E_GetAuxFunctionList(E_AUX_FUNCTION_LIST** list) {
  if (Fails("E_GetAuxFunctionList")) return CKR_GENERAL_ERROR;
  *list = &g_auxiliary;
  return CKR_OK;
}
