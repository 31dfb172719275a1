#include "tokmod/core/card/card_files.h"

#include "base/byte_reader.h"
#include "tokmod/core/card/card_access.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kMaxFileSize = 0xFFFF;
constexpr uint8_t kTransparentFile = 0x01;
constexpr uint8_t kFileControlTag = 0x62, kFileIdTag = 0x83;

// Whether a SELECT's answer is the named file's control parameters and nothing else. A card that
// answers otherwise may not have selected it, and a write would land in whatever file was current
// before.
bool NamesFile(ByteView answer, FileId id) {
  ByteReader in(answer);
  uint8_t tag = 0, length = 0;
  ByteView objects;
  if (!in.U8(tag) || tag != kFileControlTag || !in.U8(length) || !in.Take(length, objects) ||
      !in.Empty()) {
    return false;
  }
  for (ByteReader fields(objects); !fields.Empty();) {
    ByteView value;
    if (!fields.U8(tag) || !fields.U8(length) || !fields.Take(length, value)) return false;
    if (tag == kFileIdTag)
      return value.size() == 2 && value[0] == id >> 8 && value[1] == (id & 0xFF);
  }
  return false;
}

}  // namespace

FileControl& FileControl::Name(std::string_view name) {
  return Add(0x84, ByteWriter().Field(AsBytes(name), 16).View());
}

FileControl& FileControl::Access(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth) {
  return Add(0x86,
             ByteWriter().U8(first).U8(second).U8(third).U8(fourth).Fill(4, kAccessUnused).View());
}

FileControl& FileControl::Add(uint8_t tag, ByteView value) {
  objects_.U8(tag).U8(value.size()).Put(value);
  return *this;
}

FileControl& FileControl::Number(uint8_t tag, uint16_t value) {
  return Add(tag, ByteWriter().Be16(value).View());
}

Bytes FileControl::Encode() const {
  return ByteWriter().U8(0x62).U8(objects_.Size()).Put(objects_.View()).Take();
}

CK_RV CardFiles::Select(FileId id, SecureBytes& answer) {
  RETURN_IF_FAILED(
      session_.Send({kSelectFile, 0, 0, ByteWriter().Be16(id).View(), 0, true}, answer));
  return NamesFile(answer, id) ? CKR_OK : CKR_DEVICE_ERROR;
}

CK_RV CardFiles::SelectFile(FileId id) {
  SecureBytes ignored;
  return Select(id, ignored);
}

CK_RV CardFiles::GetFileSize(FileId id, size_t& size) {
  SecureBytes answer;
  RETURN_IF_FAILED(Select(id, answer));
  ByteReader in(answer);
  uint16_t stated;
  if (!in.Skip(4) || !in.Be16(stated)) return CKR_DEVICE_ERROR;
  size = stated;
  return CKR_OK;
}

// Selects the file and runs `step(p1, p2, done, length)` for each chunk of the range.
template <typename Step>
CK_RV CardFiles::ForEachChunk(FileId id, size_t offset, size_t size, Step step) {
  return session_.Run([&]() -> CK_RV {
    RETURN_IF_FAILED(SelectFile(id));
    return ForEachChunkHere(offset, size, step);
  });
}

// Only inside a run that selected the file: a run that starts again selects it again.
template <typename Step>
CK_RV CardFiles::ForEachChunkHere(size_t offset, size_t size, Step step) {
  if (offset > kMaxFileSize || size > kMaxFileSize - offset) return CKR_ARGUMENTS_BAD;
  const size_t chunk = session_.IoSize() - kSecureMessagingOverhead;
  for (size_t done = 0; done < size; done += chunk) {
    const size_t at = offset + done;
    RETURN_IF_FAILED(step(at >> 8, at & 0xFF, done, std::min(chunk, size - done)));
  }
  return CKR_OK;
}

CK_RV CardFiles::WriteChunks(size_t offset, ByteView data) {
  return ForEachChunkHere(
      offset, data.size(), [&](uint8_t p1, uint8_t p2, size_t done, uint16_t length) {
        return session_.Send({kUpdateBinary, p1, p2, data.subspan(done, length)});
      });
}

CK_RV CardFiles::ReadBinary(FileId id, size_t offset, MutableByteView buffer) {
  const auto read = [&](uint8_t p1, uint8_t p2, size_t done, uint16_t length) -> CK_RV {
    SecureBytes answer;
    RETURN_IF_FAILED(session_.Send({kReadBinary, p1, p2, {}, length}, answer));
    if (answer.size() != length) return CKR_DEVICE_ERROR;
    std::ranges::copy(answer, buffer.begin() + done);
    return CKR_OK;
  };
  return ForEachChunk(id, offset, buffer.size(), read);
}

CK_RV CardFiles::UpdateBinary(FileId id, size_t offset, ByteView data) {
  if (offset > kMaxFileSize || data.size() > kMaxFileSize - offset) return CKR_ARGUMENTS_BAD;
  return session_.Run([&]() -> CK_RV {
    RETURN_IF_FAILED(SelectFile(id));
    return WriteChunks(offset, data);
  });
}

CK_RV CardFiles::ReplaceBinary(FileId id, size_t offset, ByteView expected, ByteView data,
                               bool& replaced) {
  replaced = false;
  if (data.size() != expected.size()) return CKR_ARGUMENTS_BAD;
  SecureBytes held(expected.size());
  return session_.Run([&]() -> CK_RV {
    replaced = false;
    RETURN_IF_FAILED(ReadBinary(id, offset, held));
    if (!std::ranges::equal(held, expected)) return CKR_OK;
    RETURN_IF_FAILED(WriteChunks(offset, data));
    replaced = true;
    return CKR_OK;
  });
}

CK_RV CardFiles::CreateFile(FileId id, size_t size, uint8_t readAccess, uint8_t writeAccess,
                            uint8_t deleteAccess) {
  if (size > kMaxFileSize) return CKR_ARGUMENTS_BAD;
  return Create(FileControl()
                    .Size(size)
                    .Descriptor(kTransparentFile)
                    .Id(id)
                    .Access(readAccess, writeAccess, kAccessUnused, deleteAccess));
}

CK_RV CardFiles::Create(const FileControl& control) {
  return session_.Send({kCreateFile, 0, 0, control.Encode()});
}

CK_RV CardFiles::DeleteFile(FileId id) {
  return session_.Run([&] {
    const StatusWord word =
        session_.TransmitApdu({kDeleteFile, 0, 0, ByteWriter().Be16(id).View()});
    return word == kSwFileNotFound ? CKR_OK : MapStatusWord(word);
  });
}

CK_RV CardFiles::ListFileIds(std::vector<FileId>& ids) {
  SecureBytes answer;
  RETURN_IF_FAILED(session_.Send({.instruction = kListFiles, .forceLe = true}, answer));
  ids.clear();
  ByteReader in(answer);
  for (FileId id; in.Be16(id);) ids.push_back(id);
  return CKR_OK;
}

}  // namespace zorv::tokmod
