#include "tests/support/vectors.h"

#include <fstream>
#include <stdexcept>

#include "tests/support/environment.h"

namespace zorv::test {
namespace {

constexpr char kFolder[] = "Z:/usr/lib/python3/dist-packages/cryptography_vectors/";

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

class VectorParser {
 public:
  explicit VectorParser(std::string keyField) : keyField_(std::move(keyField)) {}

  void Read(const std::string& line) {
    if (line.empty() || line.front() == '#') {
      EndGroup();
      if (line.ends_with(':')) Set(Trim(line.substr(1, line.size() - 2)), {});
    } else if (line.front() == '[') {
      current_.section = line.substr(1, line.size() - 2);
    } else if (const size_t equals = line.find('='); equals != std::string::npos) {
      Set(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    } else {
      current_.fields[lastField_] += line;
    }
  }

  std::vector<Vector> Finish() {
    EndGroup();
    return std::move(cases_);
  }

 private:
  void Set(const std::string& name, const std::string& value) {
    current_.fields[lastField_ = name] = value;
    isCase_ |= name == keyField_;
  }

  void EndGroup() {
    if (isCase_) cases_.push_back(current_);
    isCase_ = false;
  }

  const std::string keyField_;
  std::string lastField_;
  bool isCase_ = false;
  Vector current_;
  std::vector<Vector> cases_;
};

}  // namespace

Bytes Vector::operator[](const std::string& name) const {
  std::string digits = fields.at(name);
  std::erase(digits, ' ');
  return Hex(digits.size() % 2 ? "0" + digits : digits);
}

std::vector<Vector> ReadVectors(const std::string& path, const std::string& keyField) {
  VectorParser parser(keyField);
  std::ifstream file(kFolder + path);
  for (std::string line; std::getline(file, line);) parser.Read(Trim(line));
  std::vector<Vector> cases = parser.Finish();
  if (cases.empty()) throw std::runtime_error("no " + keyField + " in " + kFolder + path);
  return cases;
}

}  // namespace zorv::test
