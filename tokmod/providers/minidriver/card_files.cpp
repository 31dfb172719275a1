/*
 * Gives the host its view of the token's files and directories, guarded by access conditions. On
 * the usual path the names are checked and put in lower case, the slot is taken, and the condition
 * stored for the path picks an entry in the operation's Rule, which Admit compares with the roles
 * logged in. A new directory is judged by the condition that the host gives for it instead.
 * Listing a directory and asking for free space need no role.
 */
#include "tokmod/providers/minidriver/card_files.h"

#include <cstring>

#include "tokmod/core/store/object_file.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kMaxNameLength = 8;
constexpr DWORD kMaxFileSize = 0x10000;

// kEither asks for the user or the administrator. kDenied refuses every role with a security
// violation, while kInvalid marks a condition that the operation does not accept and gives a bad
// parameter.
enum Need { kAnyone, kEither, kAdmin, kDenied, kInvalid };

// Whom an operation needs, by the access condition (0 to 6) of the file or directory.
using Rule = std::array<Need, 7>;
constexpr Rule kChangeDirectory{kInvalid, kEither, kAdmin, kInvalid, kInvalid, kInvalid, kInvalid};
constexpr Rule kWriteFile{kInvalid, kEither, kEither, kAdmin, kInvalid, kEither, kAdmin};
constexpr Rule kDeleteFile{kDenied, kEither, kEither, kAdmin, kDenied, kEither, kAdmin};
// Read by position: under condition 1 anyone may read, under 2 nobody, under 5 either role and
// under 6 only the administrator.
constexpr Rule kReadFile{kDenied, kAnyone, kDenied, kAnyone, kDenied, kEither, kAdmin};
constexpr Rule kGetFileInfo{kInvalid, kAnyone, kDenied, kAnyone, kInvalid, kEither, kAdmin};

// Tests the range first, so that a condition straight from the host, such as 7, cannot index past
// the rule.
bool Knows(const Rule& rule, DWORD condition) {
  return condition < rule.size() && rule[condition] != kInvalid;
}

DWORD Admit(const CardCall& call, Need need) {
  if (need == kInvalid) return SCARD_E_INVALID_PARAMETER;
  const PIN_SET roles = call.AuthenticatedRoles();
  const bool admitted = need == kAnyone || (need == kEither && roles != 0) ||
                        (need == kAdmin && (roles & PinSetOf(ROLE_ADMIN)));
  return admitted ? ERROR_SUCCESS : SCARD_W_SECURITY_VIOLATION;
}

DWORD GetCondition(const CardCall& call, FilePath path, DWORD& condition) {
  AccessWord word = 0;
  RETURN_IF_FAILED(MapToCardError(call.files().GetAccessCondition(path, word)));
  condition = static_cast<DWORD>(AccessWordToCondition(word));
  return ERROR_SUCCESS;
}

// The condition indexes the rule without a check of its own, so GetCondition must yield 0 to 6.
DWORD CheckAccess(const CardCall& call, FilePath path, const Rule& rule) {
  DWORD condition = 0;
  RETURN_IF_FAILED(GetCondition(call, path, condition));
  return Admit(call, rule[condition]);
}

AccessWord WordOf(DWORD condition) {
  return ConditionToAccessWord(static_cast<AccessCondition>(condition));
}

enum class Name { kRequired, kOptional };

DWORD MapCardFileName(const char* given, Name kind, std::string& name) {
  // Looks at 9 characters at most, which is enough to tell that a name is too long without running
  // on through the host's memory. Null counts as an empty name.
  name.assign(given ? given : "", given ? strnlen(given, kMaxNameLength + 1) : 0);
  if (name.size() > kMaxNameLength || (name.empty() && kind == Name::kRequired)) {
    return SCARD_E_INVALID_PARAMETER;
  }
  for (char& c : name) {
    // Where char is signed, bytes from 0x80 up are negative, and c >= 0 keeps them from being
    // taken for control characters. strchr would also match a null character, but strnlen has
    // stopped before any.
    if ((c >= 0 && c < ' ') || std::strchr(R"(<>:"/\|?*)", c)) return SCARD_E_INVALID_PARAMETER;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return ERROR_SUCCESS;
}

struct HostPath {
  std::string directory, file;

  operator FilePath() const { return {directory, file}; }
};

// Checks the names and takes the slot.
DWORD OpenPath(CardCall& call, const char* directory, const char* file, HostPath& path) {
  // The names are checked first, so a bad one fails before the slot is taken.
  RETURN_IF_FAILED(MapCardFileName(directory, Name::kOptional, path.directory));
  RETURN_IF_FAILED(MapCardFileName(file, Name::kRequired, path.file));
  return call.LockObjects();
}

DWORD OpenDirectory(CardCall& call, const char* directory, Name kind, std::string& name) {
  RETURN_IF_FAILED(MapCardFileName(directory, kind, name));
  return call.LockObjects();
}

// Such an object's file may hold the key itself.
bool HoldsSecrets(FilePath path) {
  const auto objectClass = ParseObjectFileName(path.file);
  return path.directory == kObjectDirectory &&
         (objectClass == CKO_PRIVATE_KEY || objectClass == CKO_SECRET_KEY);
}

}  // namespace

DWORD CardCreateDirectory(CardCall& call, const char* directory, DWORD condition) {
  RETURN_IF_FAILED(call.RequireWritable());
  std::string name;
  RETURN_IF_FAILED(OpenDirectory(call, directory, Name::kRequired, name));
  // The rule knows only conditions 1 and 2, and for both of them either role may create the
  // directory. With condition 2 the user can thus create a directory that only the administrator
  // may then delete or add files to.
  RETURN_IF_FAILED(Admit(call, Knows(kChangeDirectory, condition) ? kEither : kInvalid));
  return MapToCardError(call.files().CreateDirectory(name, WordOf(condition)));
}

DWORD CardDeleteDirectory(CardCall& call, const char* directory) {
  RETURN_IF_FAILED(call.RequireWritable());
  std::string name;
  RETURN_IF_FAILED(OpenDirectory(call, directory, Name::kRequired, name));
  DirectoryListing listing;
  RETURN_IF_FAILED(MapToCardError(call.files().EnumDirectory(name, listing)));
  // Tested before the access check, so a directory with files gives this error whatever the role.
  if (!listing.files.empty()) return ERROR_DIR_NOT_EMPTY;
  RETURN_IF_FAILED(CheckAccess(call, {name}, kChangeDirectory));
  return MapToCardError(call.files().DeleteDirectory(name));
}

DWORD CardCreateFile(CardCall& call, const char* directory, const char* file, DWORD size,
                     DWORD condition) {
  RETURN_IF_FAILED(call.RequireWritable());
  if (size > kMaxFileSize || !Knows(kWriteFile, condition)) return SCARD_E_INVALID_PARAMETER;
  HostPath path;
  RETURN_IF_FAILED(OpenPath(call, directory, file, path));
  // The file does not exist yet, so the condition of its directory decides. A path without a file
  // stands for the directory itself.
  RETURN_IF_FAILED(CheckAccess(call, {path.directory}, kChangeDirectory));
  return MapToCardError(call.files().CreateFile(path, size, size, WordOf(condition)));
}

DWORD ReadCardFile(CardCall& call, const char* directory, const char* file, SecureBytes& content) {
  HostPath path;
  RETURN_IF_FAILED(OpenPath(call, directory, file, path));
  RETURN_IF_FAILED(CheckAccess(call, path, kReadFile));
  // Holds for the administrator too, and whatever the access condition says.
  if (HoldsSecrets(path)) return SCARD_W_SECURITY_VIOLATION;
  return MapToCardError(call.files().ReadFile(path, content));
}

DWORD CardReadFile(CardCall& call, const char* directory, const char* file, DWORD flags,
                   BYTE** data, DWORD* size) {
  if (!data || !size || flags != 0) return SCARD_E_INVALID_PARAMETER;
  SecureBytes content;
  RETURN_IF_FAILED(ReadCardFile(call, directory, file, content));
  return call.HandOver(content, *data, *size);
}

DWORD CardWriteFile(CardCall& call, const char* directory, const char* file, DWORD flags,
                    const BYTE* data, DWORD size) {
  RETURN_IF_FAILED(call.RequireWritable());
  // The limit itself is allowed: 65536 bytes pass, 65537 do not. This test comes first, so too
  // large a size gives its own code even when data is null.
  if (size > kMaxFileSize) return SCARD_E_WRITE_TOO_MANY;
  if (!data || size == 0 || flags != 0) return SCARD_E_INVALID_PARAMETER;
  HostPath path;
  RETURN_IF_FAILED(OpenPath(call, directory, file, path));
  RETURN_IF_FAILED(CheckAccess(call, path, kWriteFile));
  return MapToCardError(call.files().RewriteFile(path, {data, size}));
}

DWORD CardDeleteFile(CardCall& call, const char* directory, const char* file, DWORD flags) {
  RETURN_IF_FAILED(call.RequireWritable());
  if (flags != 0) return SCARD_E_INVALID_PARAMETER;
  HostPath path;
  RETURN_IF_FAILED(OpenPath(call, directory, file, path));
  RETURN_IF_FAILED(CheckAccess(call, path, kDeleteFile));
  const CK_RV result = call.files().DeleteFile(path);
  // A file already gone by this step counts as deleted.
  return MapToCardError(result == kFileNotFound ? CKR_OK : result);
}

DWORD CardEnumFiles(CardCall& call, const char* directory, char** names, DWORD* size, DWORD flags) {
  if (!names || !size || flags != 0) return SCARD_E_INVALID_PARAMETER;
  std::string name;
  RETURN_IF_FAILED(OpenDirectory(call, directory, Name::kOptional, name));
  DirectoryListing listing;
  RETURN_IF_FAILED(MapToCardError(call.files().EnumDirectory(name, listing)));
  if (listing.files.empty()) return SCARD_E_FILE_NOT_FOUND;
  std::string list;
  // Each name ends in a null, and one more null closes the list: the files ab and c take 3 + 2 + 1
  // = 6 bytes.
  for (const std::string& file : listing.files) list += file + '\0';
  BYTE* buffer = nullptr;
  RETURN_IF_FAILED(call.HandOver(AsBytes(list + '\0'), buffer, *size));
  *names = reinterpret_cast<char*>(buffer);
  return ERROR_SUCCESS;
}

DWORD CardGetFileInfo(CardCall& call, const char* directory, const char* file,
                      CARD_FILE_INFO* info) {
  if (!info) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(CheckRecordVersion(info->dwVersion));
  HostPath path;
  RETURN_IF_FAILED(OpenPath(call, directory, file, path));
  size_t size = 0;
  DWORD condition = 0;
  RETURN_IF_FAILED(MapToCardError(call.files().GetFileSize(path, size)));
  RETURN_IF_FAILED(GetCondition(call, path, condition));
  RETURN_IF_FAILED(Admit(call, kGetFileInfo[condition]));
  *info = {1, size, condition};
  return ERROR_SUCCESS;
}

// Needs neither the slot nor the card, since all three figures are answered as unknown.
DWORD CardQueryFreeSpace(CardCall&, DWORD flags, CARD_FREE_SPACE_INFO* info) {
  if (!info || flags != 0) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(CheckRecordVersion(info->dwVersion));
  *info = {1, CARD_DATA_VALUE_UNKNOWN, CARD_DATA_VALUE_UNKNOWN, CARD_DATA_VALUE_UNKNOWN};
  return ERROR_SUCCESS;
}

}  // namespace zorv::tokmod
