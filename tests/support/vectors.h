#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace zorv::test {

// One case of a file of published test vectors. It inherits the fields of the cases before it.
struct Vector {
  // What stands between the brackets of the last section line, such as "P-256,SHA-1".
  std::string section;
  std::map<std::string, std::string> fields;

  // A field of hexadecimal digits; an odd count is read as a number. Throws when it is missing.
  Bytes operator[](const std::string& name) const;
};

// Reads a file of Debian's python3-cryptography-vectors, such as "hashes/MD5/rfc-1321.txt". Fields
// are "name = value", or "# Name:" followed by lines of digits. A case is a group of lines that
// sets `keyField`. Throws when there is none.
std::vector<Vector> ReadVectors(const std::string& path, const std::string& keyField);

}  // namespace zorv::test
