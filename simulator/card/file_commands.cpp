#include <algorithm>

#include "simulator/card/commands.h"

namespace zorv::simulator {
namespace {

enum Tag : uint8_t {
  kFileControl = 0x62,
  kSize = 0x80,
  kDescriptor = 0x82,
  kId = 0x83,
  kKeyBits = 0x85,
  kAccess = 0x86,
};

// Looks in the current DF, then in the master file for a DF, then at the master file itself.
Memory::Path Locate(Chip& chip, const Command& command) {
  Require(command.data.size() == 2, Status::WrongLength);
  const uint16_t id = Number(command.data, 0, 2);
  if (chip.memory.Find(chip.session.df, id)) return {chip.session.df, id};
  for (uint16_t parent : {kMasterFile, uint16_t{0}}) {
    const File* file = chip.memory.Find(parent, id);
    if (file && file->type == FileType::Dedicated) return {parent, id};
  }
  throw Status::FileNotFound;
}

void MakeCurrent(Session& session, uint16_t id, const File& file) {
  if (file.type == FileType::Dedicated) {
    session.df = id;
    session.sequence.selectedFile.reset();
  } else {
    session.sequence.selectedFile = id;
  }
}

Bytes& SelectedContent(Chip& chip, Right right, size_t offset, size_t size) {
  Require(chip.session.sequence.selectedFile.has_value(), Status::NoCurrentFile);
  File& file = chip.Open(*chip.session.sequence.selectedFile, right);
  Require(file.type == FileType::Transparent, Status::WrongFileType);
  Require(size > 0, Status::WrongLength);
  Require(offset + size <= file.size, Status::OutsideFile);
  return file.items[0];
}

File DescribedFile(const std::vector<Tlv>& fields) {
  File file{static_cast<FileType>(RequireTag(fields, kDescriptor).at(0))};
  file.access = Slice(RequireTag(fields, kAccess), 0, 8);
  switch (file.type) {
    case FileType::Transparent:
      file.size = Number(RequireTag(fields, kSize), 0, 2);
      file.items[0] = Bytes(file.size);
      return file;
    case FileType::RsaPrivate:
    case FileType::RsaPublic:
      file.size = Number(RequireTag(fields, kKeyBits), 0, 2);
      Require(file.size >= 512 && file.size <= 2048 && file.size % 8 == 0, Status::BadData);
      return file;
    case FileType::EcPrivate:
    case FileType::EcPublic:
      file.size = Number(RequireTag(fields, kKeyBits), 0, 2);
      Require(file.size == 256, Status::BadData);
      return file;
    case FileType::Keys:
    case FileType::Dedicated:
      return file;
  }
  throw Status::BadData;
}

}  // namespace

Bytes Select(Chip& chip, const Command& command) {
  const Memory::Path path = Locate(chip, command);
  const File& file = chip.memory.files.at(path);
  MakeCurrent(chip.session, path.second, file);
  if (path.second == kMasterFile) chip.session.unchecked = false;
  return EncodeTlv(kFileControl, EncodeTlv(kSize, Encode(file.size, 2)) +
                                     EncodeTlv(kDescriptor, {static_cast<uint8_t>(file.type), 0}) +
                                     EncodeTlv(kId, command.data));
}

Bytes ReadBinary(Chip& chip, const Command& command) {
  return Slice(SelectedContent(chip, kRead, command.P1P2(), command.le), command.P1P2(),
               command.le);
}

Bytes UpdateBinary(Chip& chip, const Command& command) {
  Bytes& content = SelectedContent(chip, kWrite, command.P1P2(), command.data.size());
  std::ranges::copy(command.data, content.begin() + command.P1P2());
  return {};
}

Bytes CreateFile(Chip& chip, const Command& command) {
  const std::vector<Tlv> fields = ParseTlvs(RequireTag(ParseTlvs(command.data), kFileControl));
  const uint16_t id = Number(RequireTag(fields, kId), 0, 2);
  const File file = DescribedFile(fields);

  const uint16_t parent = id == kMasterFile ? 0 : chip.session.df;
  if (parent != 0) {
    const File* df = chip.memory.Find(parent == kMasterFile ? 0 : kMasterFile, parent);
    Require(df, Status::FileNotFound);
    chip.RequireAccess(df->access[kWrite]);
  }
  Require(file.type != FileType::Dedicated || parent == 0 || parent == kMasterFile,
          Status::BadData);
  Require(!chip.memory.Find(parent, id), Status::ConditionsNotMet);
  Require(file.Footprint() <= chip.memory.Free(), Status::NoSpace);

  chip.memory.files[{parent, id}] = file;
  MakeCurrent(chip.session, id, file);
  if (file.type == FileType::Dedicated) chip.session.unchecked = true;
  return {};
}

Bytes DeleteFile(Chip& chip, const Command& command) {
  const auto [df, id] = Locate(chip, command);
  const File& file = *chip.memory.Find(df, id);
  chip.RequireAccess(file.access[kDelete]);
  if (file.type == FileType::Dedicated) {
    chip.session.df = kMasterFile;
    chip.session.securityLevel = 0;
  }
  chip.session.sequence.selectedFile.reset();
  chip.memory.Delete(df, id);
  return {};
}

Bytes ListFiles(Chip& chip, const Command&) {
  Bytes list;
  for (uint16_t id : chip.memory.FileIds(chip.session.df)) list = list + Encode(id, 2);
  return list;
}

}  // namespace zorv::simulator
