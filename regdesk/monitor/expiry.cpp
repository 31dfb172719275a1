#include "regdesk/monitor/expiry.h"

#include "tokdesk/common/certificate.h"
#include "tokdesk/common/language_table.h"

namespace zorv::regdesk {
namespace {

using desk::kTicksPerDay;

std::wstring Entry(const std::wstring& name, int64_t notAfter, int64_t now) {
  if (notAfter < now) return desk::FormatLangText(10023, L"%s\nExpired\n", {name});
  return desk::FormatLangText(10022, L"%s\nRemaining %d days\n",
                              {name, notAfter / kTicksPerDay - now / kTicksPerDay});
}

}  // namespace

bool CheckCertificateExpiry(const SlotRecord& slot, int64_t now, int32_t horizonDays) {
  // Compared in days, because a large horizon in ticks would overflow.
  return std::ranges::none_of(slot.certificates, [&](const CertRecord& certificate) {
    const int64_t left = certificate.notAfter - now;
    return left / kTicksPerDay - (left % kTicksPerDay < 0) < horizonDays;
  });
}

std::wstring BuildExpiryMessage(std::span<const SlotRecord> slots, int64_t now) {
  std::wstring message;
  for (const SlotRecord& slot : slots) {
    for (const CertRecord& record : slot.certificates) {
      const UniqueCertificate certificate = desk::DecodeCertificate(record.value);
      if (!certificate) continue;
      message += Entry(desk::SubjectName(certificate.Get()), record.notAfter, now) + L'\n';
    }
  }
  message.erase(message.find_last_not_of(L'\n') + 1);
  return message;
}

}  // namespace zorv::regdesk
