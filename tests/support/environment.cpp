/*
 * Helpers with which tests wait for a condition, find their folders and read or write whole files;
 * WaitUntil reports failure by its result, the others by throwing.
 */
#include "tests/support/environment.h"

#include <fstream>
#include <stdexcept>
#include <thread>

#include "base/hex.h"

namespace zorv::test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // The condition is tested before the clock, so it runs at least once even with a zero deadline;
  // one that is slow to answer can overrun the deadline.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (!value) throw std::runtime_error(std::string(name) + " is not set; use ./dev test");
  return value;
}

std::filesystem::path SourceFolder() { return EnvironmentValue("ZORV_SOURCE_FOLDER"); }
std::filesystem::path BuildFolder() { return SourceFolder() / "build"; }
std::filesystem::path InstallFolder() { return EnvironmentValue("ZORV_INSTALL_FOLDER"); }

Bytes ReadWholeFile(const std::filesystem::path& path) {
  Bytes content(std::filesystem::file_size(path));
  std::ifstream file(path, std::ios::binary);
  // Reading fails when the file gives fewer bytes than file_size reported, so a short read throws
  // and does not pass as a padded result.
  if (!file.read(reinterpret_cast<char*>(content.data()), content.size())) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return content;
}

void WriteWholeFile(const std::filesystem::path& path, ByteView content) {
  std::ofstream file(path, std::ios::binary);
  // The flush brings a write error out while it can still be reported; the stream's destructor
  // would drop it.
  if (!(file << AsText(content)).flush()) throw std::runtime_error("cannot write " + path.string());
}

Bytes Hex(std::string_view digits) {
  std::string packed(digits);
  std::erase(packed, ' ');
  return HexToBytes(packed).value();
}

}  // namespace zorv::test
