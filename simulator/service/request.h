#pragma once

#include <map>

#include "simulator/service/resource_manager.h"

// A request is one line of fields with tabs between them: a verb, then its arguments. The answer is
// such a line too: "0" and the results, or a WinSCard code, or "error" and a text. Numbers are
// decimal and bytes hexadecimal.
namespace zorv::simulator {

using Fields = std::vector<std::string>;

// Hands out its arguments in order, and throws when they run out.
class Request {
 public:
  Request(ResourceManager& manager, const void* connection, Fields fields)
      : manager(manager), connection(connection), fields_(std::move(fields)) {}

  bool HasMore() const { return next_ < fields_.size(); }
  const std::string& Text() { return fields_.at(next_++); }
  uint32_t Number() { return static_cast<uint32_t>(std::stoll(Text())); }
  Bytes Hex() { return FromHex(Text()); }

  ResourceManager& manager;
  const void* const connection;

 private:
  Fields fields_;
  size_t next_ = 0;
};

using Verbs = std::map<std::string, Fields (*)(Request&)>;

extern const Verbs kPcscVerbs;     // for the stand-in winscard.dll
extern const Verbs kControlVerbs;  // for tests and ./dev card

}  // namespace zorv::simulator
