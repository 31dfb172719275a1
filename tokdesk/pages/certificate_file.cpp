#include "tokdesk/pages/certificate_file.h"

#include <algorithm>
#include <array>

#include "base/text.h"

#include <commdlg.h>

namespace zorv::tokdesk {
namespace {

using namespace std::string_view_literals;

constexpr size_t kMaxStem = 64;
constexpr wchar_t kFallback[] = L"certificate";
constexpr std::wstring_view kForbidden = L"\\/:*?\"<>|";
constexpr std::array<std::wstring_view, 4> kDevices = {L"CON", L"PRN", L"AUX", L"NUL"};

bool IsDeviceName(std::wstring_view stem) {
  const std::wstring_view base = stem.substr(0, stem.find(L'.'));
  if (std::ranges::any_of(kDevices, [&](auto device) { return EqualsIgnoreCase(base, device); }))
    return true;
  const bool numbered = base.size() == 4 && base[3] >= L'0' && base[3] <= L'9';
  return numbered && (EqualsIgnoreCase(base.substr(0, 3), L"COM") ||
                      EqualsIgnoreCase(base.substr(0, 3), L"LPT"));
}

}  // namespace

const FileKind kCertificateFile = {L"Certificate Files (*.cer)\0*.cer\0"sv, L"cer"};

std::wstring SafeFileName(std::wstring_view subject) {
  std::wstring name(subject.substr(0, kMaxStem));
  for (wchar_t& c : name) {
    if (c < L' ' || kForbidden.find(c) != kForbidden.npos) c = L'_';
  }
  // Windows drops trailing dots and blanks, and leading ones are easy to overlook.
  const size_t first = name.find_first_not_of(L". ");
  name = first == name.npos ? L"" : name.substr(first, name.find_last_not_of(L". ") - first + 1);
  if (name.empty()) return kFallback;
  return IsDeviceName(name) ? L"_" + name : name;
}

std::wstring AskSavePath(HWND owner, const std::wstring& suggestion, const FileKind& kind) {
  // The dialog reads the filter up to its empty text.
  const std::wstring filter = std::wstring(kind.filter) + L'\0';
  std::array<wchar_t, MAX_PATH> path = {};
  std::wstring_view(suggestion).substr(0, path.size() - 1).copy(path.data(), path.size() - 1);
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrDefExt = kind.extension;
  dialog.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  return GetSaveFileNameW(&dialog) ? std::wstring(path.data()) : std::wstring();
}

}  // namespace zorv::tokdesk
