#pragma once

#include <string>

#include "base/bytes.h"
#include "base/win32_handles.h"

namespace zorv::desk {

// Null unless the bytes are an X.509 certificate.
UniqueCertificate DecodeCertificate(ByteView der);

// The simple display names; empty when there is none.
std::wstring SubjectName(PCCERT_CONTEXT certificate);
std::wstring IssuerName(PCCERT_CONTEXT certificate);

// A FILETIME as a number: 100-nanosecond ticks since 1601, UTC.
inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kTicksPerDay = 24 * 60 * 60 * kTicksPerSecond;

inline int64_t Ticks(const FILETIME& time) {
  return int64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

int64_t TicksNow();

}  // namespace zorv::desk
