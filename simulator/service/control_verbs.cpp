/*
 * Lets a client set up cards and readers, plant faults and look straight into a card's memory
 * without sending it commands. Dispatch finds a function here by its verb and calls it with the
 * manager's mutex held; the function takes its arguments from the request and returns the answer's
 * fields. Reading an argument uses it up, so the reads must happen in the order of the line.
 */
#include <iterator>
#include <sstream>

#include "simulator/service/request.h"

namespace zorv::simulator {
namespace {

// A card is named by its serial number, in the first argument.
Card& NamedCard(Request& request) { return request.manager.FindCard(request.Hex()); }

// Turns a null pointer into an exception, which Answer reports as an error line, so callers can
// use the reference at once.
Bytes& Found(Bytes* bytes) {
  if (!bytes) throw std::invalid_argument("the card has no such file or key");
  return *bytes;
}

// A file of another type is refused just like a missing one.
Bytes& NamedContent(Request& request) {
  Memory& memory = NamedCard(request).chip.memory;
  File* file = memory.Find(kApplicationDf, request.Number());
  return Found(file && file->type == FileType::Transparent ? &file->items[0] : nullptr);
}

Bytes& NamedKey(Request& request, KeyType type) {
  Memory& memory = NamedCard(request).chip.memory;
  return Found(memory.FindKey(kApplicationDf, type, request.Number()));
}

// Takes numbers separated by white space, drops duplicates and stops at the first text that is no
// number: "3 1 3" gives {1, 3}.
std::set<uint32_t> ParseNumbers(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<uint32_t>(in), {}};
}

// Takes pairs of option and value.
Fields NewCard(Request& request) {
  std::map<std::string, std::string> options = {
      {"channel", "0"}, {"keeps-login", "0"}, {"io-size", "1"}, {"memory", "64"}};
  while (request.HasMore()) {
    // Read in its own statement, because an assignment evaluates its right side first and would
    // take the name for the value.
    const std::string& name = request.Text();
    options[name] = request.Text();
  }
  Profile profile{.channel = static_cast<Channel>(std::stoi(options["channel"])),
                  .newChannelKeepsLogin = options["keeps-login"] == "1",
                  .ioSizeKb = static_cast<uint8_t>(std::stoi(options["io-size"])),
                  .atr = FromHex(options["atr"])};
  if (options.contains("mechanisms")) profile.mechanisms = ParseNumbers(options["mechanisms"]);
  // The memory option counts units of 1024 bytes, so the default of 64 gives 65536.
  const Card& card = request.manager.AddCard(std::make_unique<Card>(
      profile, FromHex(options["serial"]), 1024 * std::stoul(options["memory"]), options["file"]));
  return {ToHex(card.chip.memory.serial)};
}

// Carries over the profile, capacity and files, but no faults, log or session. AddCard refuses a
// serial number in use, so the clone has its own, and the answer tells the caller how to name it.
Fields CloneCard(Request& request) {
  const Chip& original = NamedCard(request).chip;
  auto clone = std::make_unique<Card>(original.profile, Bytes(), original.memory.capacity);
  clone->chip.memory.files = original.memory.files;
  return {ToHex(request.manager.AddCard(std::move(clone)).chip.memory.serial)};
}

Fields Plug(Request& request) {
  // Read before the call, since the order in which a call's arguments are evaluated is not fixed.
  const std::string& reader = request.Text();
  request.manager.Plug(reader, request.Number());
  return {};
}

// Without a card it empties the reader.
Fields Insert(Request& request) {
  const std::string& reader = request.Text();
  request.manager.Insert(reader, request.HasMore() ? &NamedCard(request) : nullptr);
  return {};
}

Fields Reset(Request& request) {
  request.manager.Reset(NamedCard(request));
  return {};
}

Fields SetRunning(Request& request) {
  request.manager.SetRunning(request.Number());
  return {};
}

Fields FixChallenge(Request& request) {
  // Found first, because the assignment below evaluates its right side before its left.
  Card& card = NamedCard(request);
  card.chip.nextChallenge = request.Hex();
  return {};
}

Fields Inject(Request& request) {
  Card& card = NamedCard(request);
  // Braces evaluate from left to right, so these reads follow the order of the line.
  card.faults.Add({static_cast<Effect>(request.Number()), request.Hex(), request.Hex(),
                   static_cast<int>(request.Number()), static_cast<int>(request.Number())});
  return {};
}

Fields WaitingFaults(Request& request) {
  return {std::to_string(NamedCard(request).faults.Waiting())};
}

Fields ClearFaults(Request& request) { return {std::to_string(NamedCard(request).faults.Clear())}; }

Fields Log(Request& request) {
  Fields results;
  // Each entry adds four fields, so two entries give eight.
  for (const auto& [wire, data, status, handle] : NamedCard(request).log) {
    results.insert(results.end(),
                   {ToHex(wire), ToHex(data), ToHex(status), std::to_string(handle)});
  }
  return results;
}

Fields ClearLog(Request& request) {
  NamedCard(request).log.clear();
  return {};
}

Fields TriesLeft(Request& request) {
  // The count is the low half of the byte: 0x53 gives 3.
  return {std::to_string(NamedKey(request, KeyType::Pin)[kKeyTries] & 0x0F)};
}

Fields SecretKey(Request& request) {
  return {ToHex(Slice(NamedKey(request, KeyType::Secret), kKeyValue))};
}

Fields SecurityLevel(Request& request) {
  return {std::to_string(NamedCard(request).chip.session.securityLevel)};
}

Fields FileIds(Request& request) {
  Fields ids;
  for (uint16_t id : NamedCard(request).chip.memory.FileIds(kApplicationDf)) {
    ids.push_back(std::to_string(id));
  }
  return ids;
}

Fields ReadFile(Request& request) { return {ToHex(NamedContent(request))}; }

// Any file of the application DF, key files too: its type, size and access bytes, then each
// item's number and value.
Fields FileImage(Request& request) {
  const File* file = NamedCard(request).chip.memory.Find(kApplicationDf, request.Number());
  if (!file) throw std::invalid_argument("the card has no such file");
  Fields fields{std::to_string(static_cast<int>(file->type)), std::to_string(file->size),
                ToHex(file->access)};
  for (const auto& [number, item] : file->items)
    fields.insert(fields.end(), {std::to_string(number), ToHex(item)});
  return fields;
}

Fields WriteFile(Request& request) {
  Bytes& content = NamedContent(request);
  size_t offset = request.Number();
  // Overwrites in place and can't grow the file: three bytes at offset 2 of a 4-byte file write
  // two, then at() throws.
  for (uint8_t byte : request.Hex()) content.at(offset++) = byte;
  return {};
}

Fields ReadableWithoutPin(Request& request) {
  Bytes readable;
  for (const auto& [path, file] : NamedCard(request).chip.memory.files) {
    // Key files stay out whatever their access bytes say. The other files count wherever they lie,
    // not just in the application DF.
    if (file.type == FileType::Keys || !Admits(file.access[kRead], 0)) continue;
    for (const auto& [number, item] : file.items) readable = std::move(readable) + item;
  }
  return {ToHex(readable)};
}

// With a number it first shrinks or grows the card to have that much free.
Fields FreeMemory(Request& request) {
  Memory& memory = NamedCard(request).chip.memory;
  // With 5000 bytes in use, the argument 100 sets the capacity to 5100.
  if (request.HasMore()) memory.capacity = memory.Used() + request.Number();
  return {std::to_string(memory.Free())};
}

// The control verbs don't raise this count; OnCard does, around the verbs on card handles.
Fields CardCalls(Request& request) { return {std::to_string(request.manager.cardCalls)}; }

}  // namespace

const Verbs kControlVerbs = {
    {"new-card", NewCard},
    {"clone-card", CloneCard},
    {"plug", Plug},
    {"insert", Insert},
    {"reset", Reset},
    {"set-running", SetRunning},
    {"fix-challenge", FixChallenge},
    {"inject", Inject},
    {"waiting-faults", WaitingFaults},
    {"clear-faults", ClearFaults},
    {"log", Log},
    {"clear-log", ClearLog},
    {"tries-left", TriesLeft},
    {"secret-key", SecretKey},
    {"security-level", SecurityLevel},
    {"file-ids", FileIds},
    {"read-file", ReadFile},
    {"file-image", FileImage},
    {"write-file", WriteFile},
    {"readable-without-pin", ReadableWithoutPin},
    {"free-memory", FreeMemory},
    {"card-calls", CardCalls},
};

}  // namespace zorv::simulator
