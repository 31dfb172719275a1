#pragma once

#include <optional>

#include "base/byte_reader.h"
#include "include/cryptoki.h"

namespace zorv::tokmod {

// Nothing when there is a length without a pointer.
inline std::optional<ByteView> ParameterBytes(const CK_MECHANISM& mechanism) {
  if (!mechanism.pParameter && mechanism.ulParameterLen != 0) return std::nullopt;
  return AsBytes(mechanism.pParameter, mechanism.ulParameterLen);
}

// Nothing unless the parameter has exactly the record's size.
template <typename Record>
std::optional<Record> ParameterAs(const CK_MECHANISM& mechanism) {
  ByteReader in(ParameterBytes(mechanism).value_or(ByteView()));
  Record record;
  if (!in.Record(record) || !in.Empty()) return std::nullopt;
  return record;
}

}  // namespace zorv::tokmod
