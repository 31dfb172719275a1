#include "tokdesk/common/shell.h"

#include <algorithm>

#include "base/text.h"

#include <shellapi.h>

namespace zorv::desk {
namespace {

bool IsUrlOf(std::wstring_view scheme, std::wstring_view text) {
  return text.size() > scheme.size() && EqualsIgnoreCase(text.substr(0, scheme.size()), scheme) &&
         IsPlainWord(text);
}

}  // namespace

DWORD RunShellCommand(const wchar_t* verb, const std::wstring& file,
                      const std::wstring& parameters) {
  SHELLEXECUTEINFOW command = {};
  command.cbSize = sizeof command;
  command.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  command.lpVerb = verb;
  command.lpFile = file.c_str();
  command.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  command.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&command)) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

bool IsPlainWord(std::wstring_view text) {
  return std::ranges::none_of(
      text, [](wchar_t c) { return c <= L' ' || c == L'"' || (c >= 0x7F && c <= 0xA0); });
}

bool IsHttpsUrl(std::wstring_view text) { return IsUrlOf(L"https://", text); }

bool IsWebUrl(std::wstring_view text) { return IsHttpsUrl(text) || IsUrlOf(L"http://", text); }

}  // namespace zorv::desk
