#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/token_fixture.h"

// What a process that has never seen a card finds on it, through the library's front ends and
// through the card's own file list.
namespace zorv::test {

struct ObjectView {
  std::string shape;  // what any run of an operation gives alike: class, type, label, flags
  std::string whole;  // every attribute that can be read, byte for byte
};

struct TokenView {
  std::string label;
  // By class and label, such as "private key 'Holder One'".
  std::map<std::string, ObjectView> objects;
  Bytes containerMap;                   // the minidriver's "cmapfile"
  std::vector<std::string> containers;  // the names that CryptoAPI lists, sorted
  std::vector<std::string> problems;    // keys that do not sign, files that cannot be read
};

// The name by which a view knows an object of that class and label, both as the card holds them.
std::string ObjectName(ByteView classValue, ByteView label);

// Reads a token whose user is logged in in `session`, and signs with each of its private keys.
TokenView ReadToken(const TokenSession& session, const std::wstring& readerName);

// Whether `view` is `reference`; where `loosely`, objects that `reference` does not share with
// `base` need only have the same shape, the container map its names in the same places, and
// CryptoAPI as many containers, with those of `base` among them.
bool Matches(const TokenView& view, const TokenView& reference, const TokenView& base,
             bool loosely);

// The objects that are gone (-), new (+) or changed (~) from `from` to `to`.
std::string Difference(const TokenView& from, const TokenView& to);

// The card's memory, files and index records, as the simulator sees them.
struct CardFigures {
  size_t freeMemory;
  std::vector<uint16_t> files;
  size_t freeRecords;  // of the index file
};
CardFigures Figures(const SimulatedCard& card);
// Empty when `figures` hold no more than `reference`.
std::string Debris(const CardFigures& figures, const CardFigures& reference);

}  // namespace zorv::test
