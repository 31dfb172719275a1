#include "tokdesk/common/proxy_settings.h"

#include "base/hex.h"
#include "base/text.h"
#include "settings.h"
#include "tokdesk/common/aes.h"
#include "tokdesk/common/product_settings.h"

namespace zorv::desk {
namespace {

ByteView PasswordKey() { return AsBytes(settings::kProxyPasswordKey); }

}  // namespace

std::optional<ProxySettings> ReadProxySettings() {
  const RegistryKey key = OpenProductKey();
  ProxySettings proxy;
  proxy.address = key.ReadText(L"ProxyAddr").value_or(L"");
  const std::optional<DWORD> port = key.ReadDword(L"ProxyPort");
  if (proxy.address.empty() || !port) return std::nullopt;
  proxy.port = LOWORD(*port);
  proxy.user = key.ReadText(L"ProxyUserName").value_or(L"");
  if (proxy.user.empty()) return proxy;

  const auto password = DecodeProxyPassword(key.ReadText(L"ProxyPW").value_or(L""));
  if (password) proxy.password = *password;
  proxy.passwordDamaged = !password;
  return proxy;
}

std::wstring EncodeProxyPassword(std::wstring_view password) {
  const auto utf8 = WideToNarrow<SecureString>(password, CP_UTF8);
  return Utf8ToWide(BytesToHex(AesEcbEncrypt(PasswordKey(), AsBytes(utf8)).value_or(Bytes())));
}

std::optional<SecureWString> DecodeProxyPassword(std::wstring_view stored) {
  if (stored.empty()) return SecureWString();
  if (stored.size() % 2 != 0) return std::nullopt;
  const auto utf8 = AesEcbDecrypt(PasswordKey(), HexToBytes(WideToUtf8(stored)).value_or(Bytes()));
  if (!utf8) return std::nullopt;
  return NarrowToWide<SecureWString>(AsText(*utf8), CP_UTF8);
}

}  // namespace zorv::desk
