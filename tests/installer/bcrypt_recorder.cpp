// Stands in for the registration functions of Bcrypt.dll: each call is written down as one line,
// and a test may have one of them fail with a status of its choice.
#include "base/win32.h"

#include <bcrypt.h>

#include <cstring>
#include <map>
#include <string>

#include "base/text_format.h"

namespace {

std::wstring g_calls;
// A status stays in force for every call of its function until RecordedCalls clears the map.
std::map<std::string, NTSTATUS> g_failures;

// The name is widened character by character, which is right for ASCII names only. The call is
// written down before its failure is looked up, so a failing call is recorded too.
NTSTATUS Record(const char* function, const std::wstring& arguments) {
  g_calls += std::wstring(function, function + strlen(function)) + L"(" + arguments + L")\n";
  const auto failure = g_failures.find(function);
  return failure == g_failures.end() ? 0 : failure->second;
}

// A wstring must not be built from a null pointer; the word also keeps a null context apart from
// an empty one.
std::wstring Text(LPCWSTR text) { return text ? text : L"null"; }

// Widened from unsigned to 64 bits, so a position of 0xFFFFFFFF does not turn negative and is
// written as 0xFFFFFFFF.
std::wstring Number(ULONG number) { return zorv::FormatText(L"0x%X", {int64_t{number}}); }

// Gives the id, the flags and then each function, as in "0x10001 0x1 KEY_STORAGE".
std::wstring Interface(const CRYPT_INTERFACE_REG& reg) {
  std::wstring text = Number(reg.dwInterface) + L" " + Number(reg.dwFlags);
  for (ULONG i = 0; i < reg.cFunctions; ++i) text += L" " + Text(reg.rgpszFunctions[i]);
  return text;
}

// Puts each interface in brackets after the image's name, as in "tokmod.dll [0x10001 0x1
// KEY_STORAGE]"; a provider without a kernel image shows "null" there.
std::wstring Image(const CRYPT_IMAGE_REG* image) {
  if (!image) return L"null";
  std::wstring text = Text(image->pszImage);
  for (ULONG i = 0; i < image->cInterfaces; ++i)
    text += L" [" + Interface(*image->rgpInterfaces[i]) + L"]";
  return text;
}

}  // namespace

extern "C" {

// Has the name and signature of the real function, so that code which looks it up in the module
// can call it unchanged. The registration is read during the call and no pointer into it is kept.
NTSTATUS WINAPI BCryptRegisterProvider(LPCWSTR provider, ULONG flags, CRYPT_PROVIDER_REG* reg) {
  std::wstring aliases;
  for (ULONG i = 0; i < reg->cAliases; ++i) aliases += L" " + Text(reg->rgpszAliases[i]);
  return Record("BCryptRegisterProvider", Text(provider) + L", " + Number(flags) + L", aliases" +
                                              aliases + L", user " + Image(reg->pUM) +
                                              L", kernel " + Image(reg->pKM));
}

NTSTATUS WINAPI BCryptAddContextFunction(ULONG table, LPCWSTR context, ULONG interfaceId,
                                         LPCWSTR function, ULONG position) {
  return Record("BCryptAddContextFunction", Number(table) + L", " + Text(context) + L", " +
                                                Number(interfaceId) + L", " + Text(function) +
                                                L", " + Number(position));
}

NTSTATUS WINAPI BCryptAddContextFunctionProvider(ULONG table, LPCWSTR context, ULONG interfaceId,
                                                 LPCWSTR function, LPCWSTR provider,
                                                 ULONG position) {
  return Record("BCryptAddContextFunctionProvider",
                Number(table) + L", " + Text(context) + L", " + Number(interfaceId) + L", " +
                    Text(function) + L", " + Text(provider) + L", " + Number(position));
}

NTSTATUS WINAPI BCryptRemoveContextFunctionProvider(ULONG table, LPCWSTR context, ULONG interfaceId,
                                                    LPCWSTR function, LPCWSTR provider) {
  return Record("BCryptRemoveContextFunctionProvider", Number(table) + L", " + Text(context) +
                                                           L", " + Number(interfaceId) + L", " +
                                                           Text(function) + L", " + Text(provider));
}

NTSTATUS WINAPI BCryptUnregisterProvider(LPCWSTR provider) {
  return Record("BCryptUnregisterProvider", Text(provider));
}

// The calls since the last time, which are then forgotten; and the failures are cleared.
const wchar_t* RecordedCalls() {
  // Static, so that the returned pointer outlives the call; it holds until the next call of
  // RecordedCalls.
  static std::wstring taken;
  taken = std::move(g_calls);
  // A moved-from string has no guaranteed content, so it is emptied explicitly.
  g_calls.clear();
  g_failures.clear();
  return taken.c_str();
}

// Has to come after the last RecordedCalls and before the call that is to fail; a second status
// for the same function replaces the first.
void FailCall(const char* function, NTSTATUS status) { g_failures[function] = status; }

}  // extern "C"
