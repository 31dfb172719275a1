#include "simulator/card/memory.h"

#include <istream>
#include <ostream>

namespace zorv::simulator {
namespace {

// A leading letter keeps an empty field from vanishing between the blanks.
std::string Field(const Bytes& bytes) { return " x" + ToHex(bytes); }

Bytes ReadField(std::istream& in) {
  std::string field = "x";
  in >> field;
  return FromHex(field.substr(1));
}

}  // namespace

bool Admits(uint8_t accessByte, int securityLevel) {
  const int level = accessByte & 0x0F;
  switch (accessByte & 0xF0) {
    case 0x00:
    case 0x90:
      return securityLevel >= level;
    case 0xB0:
      return securityLevel == level;
    default:
      return false;
  }
}

size_t File::Footprint() const {
  constexpr size_t kHeader = 24, kKeyFileBody = 1024;
  if (type == FileType::Transparent || type == FileType::Dedicated) return kHeader + size;
  return kHeader + (type == FileType::Keys ? kKeyFileBody : size / 4);
}

File* Memory::Find(uint16_t df, uint16_t id) {
  const auto found = files.find({df, id});
  return found == files.end() ? nullptr : &found->second;
}

File* Memory::KeyFile(uint16_t df) {
  for (auto& [path, file] : files) {
    if (path.first == df && file.type == FileType::Keys) return &file;
  }
  return nullptr;
}

Bytes* Memory::FindKey(uint16_t df, KeyType type, uint8_t id) {
  File* keys = KeyFile(df);
  return keys && keys->items.contains(KeyItem(type, id)) ? &keys->items[KeyItem(type, id)]
                                                         : nullptr;
}

std::vector<uint16_t> Memory::FileIds(uint16_t df) const {
  std::vector<uint16_t> ids;
  for (const auto& [path, file] : files) {
    if (path.first == df) ids.push_back(path.second);
  }
  return ids;
}

void Memory::Delete(uint16_t df, uint16_t id) {
  const bool hasChildren = files.at({df, id}).type == FileType::Dedicated;
  files.erase({df, id});
  if (!hasChildren) return;
  for (uint16_t child : FileIds(id)) Delete(id, child);
}

size_t Memory::Used() const {
  size_t used = 0;
  for (const auto& [path, file] : files) used += file.Footprint();
  return used;
}

std::ostream& operator<<(std::ostream& out, const Memory& memory) {
  out << memory.capacity << ' ' << memory.files.size() << Field(memory.serial)
      << Field(memory.channelEncryptionKey) << Field(memory.channelMacKey) << '\n';
  for (const auto& [path, file] : memory.files) {
    out << path.first << ' ' << path.second << ' ' << static_cast<int>(file.type) << ' '
        << file.size << ' ' << file.items.size() << Field(file.access) << '\n';
    for (const auto& [number, value] : file.items) out << "  " << number << Field(value) << '\n';
  }
  return out;
}

std::istream& operator>>(std::istream& in, Memory& memory) {
  size_t fileCount = 0;
  in >> memory.capacity >> fileCount;
  for (Bytes* field : {&memory.serial, &memory.channelEncryptionKey, &memory.channelMacKey}) {
    *field = ReadField(in);
  }
  for (; in && fileCount > 0; --fileCount) {
    Memory::Path path;
    int type = 0;
    size_t itemCount = 0;
    in >> path.first >> path.second;
    File& file = memory.files[path];
    in >> type >> file.size >> itemCount;
    file.type = static_cast<FileType>(type);
    file.access = ReadField(in);
    for (uint16_t number; itemCount > 0 && in >> number; --itemCount) {
      file.items[number] = ReadField(in);
    }
  }
  return in;
}

}  // namespace zorv::simulator
