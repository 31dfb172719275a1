/*
 * Declares the host's requests on the token's files and directories, each made within a CardCall,
 * which supplies the slot and the logged-in roles.
 */
#pragma once

#include "tokmod/providers/minidriver/card_call.h"

// Names have 1 to 8 characters, in either case. No directory means the root.
namespace zorv::tokmod {

DWORD CardCreateDirectory(CardCall& call, const char* directory, DWORD condition);
DWORD CardDeleteDirectory(CardCall& call, const char* directory);
DWORD CardCreateFile(CardCall& call, const char* directory, const char* file, DWORD size,
                     DWORD condition);
// On success the host owns *data, which comes from its own allocator; it is null when the file is
// empty.
DWORD CardReadFile(CardCall& call, const char* directory, const char* file, DWORD flags,
                   BYTE** data, DWORD* size);
DWORD CardWriteFile(CardCall& call, const char* directory, const char* file, DWORD flags,
                    const BYTE* data, DWORD size);
DWORD CardDeleteFile(CardCall& call, const char* directory, const char* file, DWORD flags);
// The list in *names is the host's to free as well; a directory without files is an error.
DWORD CardEnumFiles(CardCall& call, const char* directory, char** names, DWORD* size, DWORD flags);
DWORD CardGetFileInfo(CardCall& call, const char* directory, const char* file,
                      CARD_FILE_INFO* info);
DWORD CardQueryFreeSpace(CardCall& call, DWORD flags, CARD_FREE_SPACE_INFO* info);

// CardReadFile, into memory of our own.
DWORD ReadCardFile(CardCall& call, const char* directory, const char* file, SecureBytes& content);

}  // namespace zorv::tokmod
