#pragma once

#include <string_view>

#include "base/bytes.h"
#include "include/cryptoki.h"

namespace zorv::client {

// A PKCS#11 template that owns its values: Attributes(CKO_DATA).True({CKA_TOKEN}).Text(CKA_LABEL,
// "x")
class Attributes {
 public:
  Attributes() = default;
  explicit Attributes(CK_OBJECT_CLASS objectClass) { ULong(CKA_CLASS, objectClass); }

  // Each replaces an earlier entry of its type.
  Attributes& Value(CK_ATTRIBUTE_TYPE type, ByteView value) {
    std::erase_if(values_, [type](const auto& entry) { return entry.first == type; });
    values_.emplace_back(type, ToBytes(value));
    return *this;
  }
  Attributes& Text(CK_ATTRIBUTE_TYPE type, std::string_view text) {
    return Value(type, AsBytes(text));
  }
  Attributes& ULong(CK_ATTRIBUTE_TYPE type, CK_ULONG number) {
    return Value(type, BytesOf(number));
  }
  Attributes& Bool(CK_ATTRIBUTE_TYPE type, bool flag) {
    return Value(type, BytesOf(CK_BBOOL{flag}));
  }

  Attributes& True(std::initializer_list<CK_ATTRIBUTE_TYPE> types) {
    for (const CK_ATTRIBUTE_TYPE type : types) Bool(type, true);
    return *this;
  }

  Attributes& With(const Attributes& more) {
    for (const auto& [type, value] : more.values_) Value(type, value);
    return *this;
  }

  // Valid until the next call.
  CK_ATTRIBUTE* Data() const {
    entries_.clear();
    for (const auto& [type, value] : values_) {
      entries_.push_back({type, const_cast<uint8_t*>(value.data()), value.size()});
    }
    return entries_.data();
  }
  CK_ULONG Count() const { return values_.size(); }

 private:
  std::vector<std::pair<CK_ATTRIBUTE_TYPE, Bytes>> values_;
  mutable std::vector<CK_ATTRIBUTE> entries_;
};

}  // namespace zorv::client
