#include "tokmod/core/store/object_file.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "tokmod/core/objects/object_factory.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kNameLength = 8;

constexpr struct {
  CK_OBJECT_CLASS objectClass;
  std::string_view prefix;
} kKinds[] = {{CKO_DATA, "data"},
              {CKO_CERTIFICATE, "cert"},
              {CKO_PUBLIC_KEY, "pubk"},
              {CKO_PRIVATE_KEY, "prvk"},
              {CKO_SECRET_KEY, "seck"}};

}  // namespace

std::string ObjectFileName(CK_OBJECT_CLASS objectClass, unsigned number) {
  for (const auto& kind : kKinds) {
    if (kind.objectClass != objectClass) continue;
    const std::string digits = std::to_string(number);
    std::string name(kind.prefix);
    name.resize(kNameLength - digits.size(), '0');
    return name + digits;
  }
  return {};
}

std::optional<CK_OBJECT_CLASS> ParseObjectFileName(std::string_view name) {
  for (const auto& kind : kKinds) {
    if (name.size() == kNameLength && name.starts_with(kind.prefix)) return kind.objectClass;
  }
  return std::nullopt;
}

std::optional<unsigned> ObjectFileNumber(std::string_view name) {
  if (!ParseObjectFileName(name)) return std::nullopt;
  unsigned number = 0;
  for (const char c : name.substr(4)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

SecureBytes WriteTemplateFile(const IObj& object) {
  SecureByteWriter content;
  for (const auto& [type, value] : object.attributes()) {
    if (!value.empty()) content.Le32(type).Le32(value.size()).Put(value);
  }
  return content.Take();
}

ObjPtr ReadTemplateFile(ByteView content) {
  std::vector<CK_ATTRIBUTE> entries;
  for (ByteReader in(content); !in.Empty();) {
    uint32_t type, size;
    ByteView value;
    if (!in.Le32(type) || !in.Le32(size) || !in.Take(size, value)) return nullptr;
    entries.push_back(TemplateEntry(type, value));
  }
  return ObjectFactory::CreateObject(entries);
}

}  // namespace zorv::tokmod
