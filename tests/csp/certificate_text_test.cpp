#include "tokmod/providers/common/certificate_text.h"

#include <gmock/gmock.h>

#include "tests/support/environment.h"
#include "tests/support/openssl_key.h"

namespace zorv::test {
namespace {

using tokmod::CertAltNames;

const OpenSslKey& Key() {
  static const OpenSslKey key = OpenSslKey::NewRsa();
  return key;
}

Bytes CertificateWith(const OpenSslKey::Extensions& extensions) {
  return Key().Certificate("Holder", extensions);
}

TEST(CertificateText, LogonCertificatesByTheirKeyUsage) {
  const struct {
    const char* usage;  // None for a certificate without the extension.
    bool logon;
  } cases[] = {
      {nullptr, true},
      {"1.3.6.1.4.1.311.20.2.2", true},
      {"serverAuth, 1.3.6.1.4.1.311.20.2.1", true},
      {"serverAuth, clientAuth", false},
      {"1.3.6.1.4.1.311.20.2.21", false},
  };
  for (const auto& [usage, logon] : cases) {
    const Bytes der = usage ? CertificateWith({{"extendedKeyUsage", usage}}) : CertificateWith({});
    FILETIME notBefore = {};
    EXPECT_EQ(tokmod::IsSmartCardLogonCert(der, notBefore), logon) << (usage ? usage : "none");
    EXPECT_NE(notBefore.dwHighDateTime, 0u);
  }
  FILETIME untouched = {1, 2};
  EXPECT_FALSE(tokmod::IsSmartCardLogonCert(Hex("300100"), untouched));
  EXPECT_EQ(untouched.dwLowDateTime, 1u);
}

TEST(CertificateText, PrincipalNamesComeOnlyFromTheirOwnType) {
  const std::string longName = std::string(300, 'u') + "@corp.example";
  const Bytes der =
      CertificateWith({{"subjectAltName",
                        "otherName:1.2.3.4;UTF8:not-a-principal, email:first@example.org, "
                        "otherName:1.3.6.1.4.1.311.20.2.3;UTF8:" +
                            longName +
                            ", DNS:host.example, "
                            "email:holder@corp.example"}});
  const auto names = tokmod::GetCertAltNames(der);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->principalName, std::wstring(longName.begin(), longName.end()));
  EXPECT_EQ(names->email, L"holder@corp.example");

  EXPECT_FALSE(tokmod::GetCertAltNames(CertificateWith({})));
  const auto none = tokmod::GetCertAltNames(CertificateWith({{"subjectAltName", "DNS:a.b"}}));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->principalName || none->email);
}

TEST(CertificateText, SuffixesAndContainerNames) {
  EXPECT_TRUE(tokmod::EndsWithNoCase(L"corp.EXAMPLE", L"user@Corp.example"));
  EXPECT_FALSE(tokmod::EndsWithNoCase(L"corp.example", L"corp.example"));
  EXPECT_FALSE(tokmod::EndsWithNoCase(L"corp.example", L"user@corp.examples"));

  const struct {
    std::wstring name, reader, container;
    bool accepted;
  } cases[] = {
      {L"\\\\.\\Reader 0\\keys", L"Reader 0", L"keys", true},
      {L"\\\\.\\Reader 0", L"Reader 0", L"", true},
      {L"\\\\.\\Reader 0\\", L"Reader 0", L"", true},
      {L"\\\\.\\", L"", L"\\\\.\\", true},
      {L"plain", L"", L"plain", true},
      {std::wstring(259, L'c'), L"", std::wstring(259, L'c'), true},
      {L"\\\\.\\R\\" + std::wstring(260, L'c'), L"R", std::wstring(260, L'c'), false},
  };
  for (const auto& [name, reader, container, accepted] : cases) {
    tokmod::SplitName split;
    EXPECT_EQ(tokmod::SplitContainerName(name, split), accepted) << name.size();
    EXPECT_EQ(split.reader, reader);
    EXPECT_EQ(split.container, container);
  }
}

}  // namespace
}  // namespace zorv::test
