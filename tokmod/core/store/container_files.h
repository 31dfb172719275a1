#pragma once

#include "tokmod/core/fs/file_system.h"
#include "tokmod/core/store/container_table.h"

namespace zorv::tokmod {

// The minidriver interface's container map: record n describes container n.
inline constexpr FilePath kContainerMapFile = {"mscp", "cmapfile"};
inline constexpr size_t kContainerMapRecordSize = 86;

// Our own record of each container's key files.
inline constexpr FilePath kKeyFileMapFile = {"internal", "containermap"};

// The containers that the two files describe, without objects, and the records that describe
// none. CKR_GENERAL_ERROR for a key file map that has no room for a record.
[[nodiscard]] CK_RV ParseContainerFiles(ByteView containerMap, ByteView keyFileMap,
                                        ContainerMap& containers, UnexplainedRecords& unexplained);

// The two files for `containers`, with the records of each unexplained id that no container has
// taken copied from the files' old contents. CKR_GENERAL_ERROR when the size of a key cannot be
// told.
[[nodiscard]] CK_RV BuildContainerFiles(const ContainerMap& containers,
                                        const UnexplainedRecords& unexplained,
                                        ByteView oldContainerMap, ByteView oldKeyFileMap,
                                        Bytes& containerMap, Bytes& keyFileMap);

}  // namespace zorv::tokmod
