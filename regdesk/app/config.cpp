/*
 * Deciphers the settings file as a whole, then feeds it line by line as key and value into a
 * configuration that starts with the defaults. A key that no line names therefore keeps its
 * default, and an unknown key changes nothing.
 */
#include "regdesk/app/config.h"

#include "base/text.h"
#include "regdesk/app/installed_files.h"
#include "settings.h"
#include "tokdesk/common/aes.h"
#include "tokdesk/common/files.h"

namespace zorv::regdesk {
namespace {

// Empty for a line that holds no setting. Nothing is trimmed.
std::string_view WithoutComment(std::string_view line) {
  // The empty result becomes an empty key, which SetValue matches to no name.
  if (line.size() <= 2 || line.find_first_of(";#[") == 0) return {};
  const size_t semicolon = line.find(';');
  return line.substr(0, semicolon != line.npos ? semicolon : line.find('#'));
}

}  // namespace

CRegDeskConfig CRegDeskConfig::Load() {
  const Bytes content =
      desk::ReadWholeFile(InstalledFile(L"zorv-ca_kel_cfg.ini")).value_or(Bytes());
  const auto plaintext = desk::AesEcbDecrypt(AsBytes(settings::kConfigFileKey), content);
  return plaintext ? Parse(AsText(*plaintext)) : CRegDeskConfig();
}

CRegDeskConfig CRegDeskConfig::Parse(std::string_view plaintext) {
  CRegDeskConfig config;
  while (!plaintext.empty()) {
    const std::string_view line = plaintext.substr(0, plaintext.find_first_of("\r\n"));
    // Removes one break character, so CR LF leaves an empty line in between, which sets nothing.
    plaintext.remove_prefix(std::min(line.size() + 1, plaintext.size()));
    const std::wstring setting = NarrowToWide(WithoutComment(line), CP_ACP);
    const size_t equals = setting.find(L'=');
    config.SetValue(setting.substr(0, equals),
                    equals == setting.npos ? L"" : setting.substr(equals + 1));
  }
  return config;
}

void CRegDeskConfig::SetValue(std::wstring_view key, std::wstring_view value) {
  const auto is = [&](std::wstring_view name) { return EqualsIgnoreCase(key, name); };
  // The match is exact: "OpenURL=1" turns the switch on, while "OpenURL=1 " with a trailing blank
  // turns it off.
  const bool on = value == L"1";
  if (is(L"MgrFileName")) MgrFileName = value;
  if (is(L"CheckTokenPIN")) CheckTokenPIN = on;
  if (is(L"CheckCertDate")) CheckCertDate = on;
  if (is(L"OpenURL")) OpenURL = on;
  if (is(L"Log2File")) Log2File = true;
  if (is(L"Log2Debug")) Log2Debug = true;
}

}  // namespace zorv::regdesk
