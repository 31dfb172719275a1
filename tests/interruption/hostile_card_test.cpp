#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "base/byte_reader.h"
#include "base/hex.h"
#include "base/text.h"
#include "tests/interruption/operation.h"
#include "tests/support/card_layout.h"
#include "tests/support/cuts.h"
#include "tests/support/minidriver_host.h"
#include "tests/support/shared_cache.h"

#include <openssl/evp.h>

// A holder's token meets one damage (a record, a file, a card answer, the shared cache, an
// ordinary write by another program), then one login and one write; once the damaged bytes are
// back, everything that the holder had is still there, byte for byte, and every key signs.
namespace zorv::test {
namespace {

constexpr uint8_t kSelectFile = 0xA4, kReadBinary = 0xB0, kUpdateBinary = 0xD6, kCreateFile = 0xE0,
                  kDeleteFile = 0xE4, kListFiles = 0x34, kAuthenticate = 0x82;

// Bytes of a file, named by path ("" for the index), as they are at some moment.
struct Edit {
  std::string path;
  size_t offset;
  Bytes bytes;
};

uint16_t FileOf(const CardLayout& layout, const std::string& path) {
  if (path.empty()) return kIndexFile;
  const IndexRecord* record = layout.Find(path);
  if (!record) throw std::runtime_error("the index names no " + path);
  return record->fileId;
}

// Writes the edits into the card's memory; returns what they overwrote, to put back.
std::vector<Edit> Apply(const SimulatedCard& card, const std::vector<Edit>& edits) {
  std::vector<Edit> overwritten;
  for (const Edit& edit : edits) {
    const uint16_t id = FileOf(ReadCardLayout(card), edit.path);
    const Bytes content = card.ReadFile(id);
    overwritten.insert(
        overwritten.begin(),
        {edit.path, edit.offset,
         Bytes(content.begin() + edit.offset, content.begin() + edit.offset + edit.bytes.size())});
    card.WriteFile(id, edit.offset, edit.bytes);
  }
  return overwritten;
}

Bytes Le16(uint16_t value) { return {uint8_t(value), uint8_t(value >> 8)}; }

uint16_t Le16At(ByteView bytes, size_t at) { return bytes[at] | bytes[at + 1] << 8; }

enum class Write { kDataObject, kKeyPair };

const char* WriteName(Write write) {
  return write == Write::kDataObject ? "a data object created" : "a key pair generated";
}

CK_RV Perform(const TokenSession& session, Write write) {
  if (write == Write::kDataObject) {
    const Attributes data = Attributes(CKO_DATA)
                                .True({CKA_TOKEN, CKA_PRIVATE})
                                .Text(CKA_LABEL, "added")
                                .Value(CKA_VALUE, Pattern(1200, 9));
    CK_OBJECT_HANDLE object;
    return P11().C_CreateObject(session, data.Data(), data.Count(), &object);
  }
  const Attributes common = Attributes().True({CKA_TOKEN}).Text(CKA_LABEL, "fresh");
  const Attributes ofPublic = Attributes(common).True({CKA_VERIFY}).ULong(CKA_MODULUS_BITS, 2048);
  const Attributes ofPrivate = Attributes(common).True({CKA_PRIVATE, CKA_SIGN});
  CK_MECHANISM generation{CKM_RSA_PKCS_KEY_PAIR_GEN};
  CK_OBJECT_HANDLE publicKey, privateKey;
  return P11().C_GenerateKeyPair(session, &generation, ofPublic.Data(), ofPublic.Count(),
                                 ofPrivate.Data(), ofPrivate.Count(), &publicKey, &privateKey);
}

// Signs with every private key and checks each signature with OpenSSL, against the certificate
// of the key's id, or else its public key; what went wrong, by label.
std::vector<std::string> KeysThatDoNotSign(const TokenSession& session) {
  std::vector<std::string> failures;
  const Bytes message = Pattern(64, 5);
  for (const CK_OBJECT_HANDLE key : session.Find(Attributes(CKO_PRIVATE_KEY))) {
    const Bytes label = session.Get(key, CKA_LABEL), id = session.Get(key, CKA_ID);
    const std::string name(label.begin(), label.end());
    try {
      const auto certificates = session.Find(Attributes(CKO_CERTIFICATE).Value(CKA_ID, id));
      const auto publicKeys = session.Find(Attributes(CKO_PUBLIC_KEY).Value(CKA_ID, id));
      const OpenSslKey peer =
          !certificates.empty()
              ? OpenSslKey::FromCertificate(session.Get(certificates[0], CKA_VALUE))
              : OpenSslKey::FromRsaNumbers(session.Get(publicKeys.at(0), CKA_MODULUS),
                                           session.Get(publicKeys.at(0), CKA_PUBLIC_EXPONENT));
      const Bytes signature = session.Sign({CKM_SHA256_RSA_PKCS}, key, message);
      if (!peer.Verifies(EVP_sha256(), DigestOf(EVP_sha256(), message), signature))
        failures.push_back(name + " signs with another key than its own");
    } catch (const std::exception& error) {
      failures.push_back(name + " does not sign: " + error.what());
    }
  }
  return failures;
}

// Every object by label and class, with all that can be read of it.
std::map<std::string, std::string> Objects(const TokenSession& session) {
  constexpr CK_ATTRIBUTE_TYPE kRead[] = {CKA_CLASS,   CKA_LABEL,           CKA_ID,
                                         CKA_VALUE,   CKA_MODULUS,         CKA_KEY_TYPE,
                                         CKA_PRIVATE, CKA_CERTIFICATE_TYPE};
  std::map<std::string, std::string> objects;
  for (const CK_OBJECT_HANDLE object : session.Find()) {
    std::string whole;
    for (const CK_ATTRIBUTE_TYPE type : kRead) {
      CK_ATTRIBUTE entry{type, nullptr, 0};
      if (P11().C_GetAttributeValue(session, object, &entry, 1) != CKR_OK) continue;
      Bytes value(entry.ulValueLen);
      entry.pValue = value.data();
      if (P11().C_GetAttributeValue(session, object, &entry, 1) == CKR_OK)
        whole += std::to_string(type) + "=" + std::string(value.begin(), value.end()) + ";";
    }
    const Bytes label = session.Get(object, CKA_LABEL), type = session.Get(object, CKA_CLASS);
    objects[std::string(label.begin(), label.end()) + " of class " + std::to_string(type[0])] =
        whole;
  }
  return objects;
}

// What a hostile row may use: the clean card's layout and the commands of a clean run.
struct Clean {
  CardLayout layout;
  std::vector<LoggedCommand> visit;  // from the insertion to the end of the write
  std::vector<LoggedCommand> write;  // the write alone
};

struct Meddling {
  const SimulatedCard& card;
  const std::string& readerName;
  const Clean& clean;
};

// A damage: bytes edited on the card before it is inserted, a fault injected then (counted from
// the insertion), meddling once the holder has logged in (returning what to put back), and a
// fault injected for the write alone.
struct Damage {
  std::string name;
  std::vector<Edit> edits;
  std::function<std::optional<Fault>(const Clean&)> atInsertion = {};
  std::function<std::vector<Edit>(const Meddling&)> meddle = {};
  std::function<std::optional<Fault>(const Clean&)> duringWrite = {};
  // While the damage is there, the holder logs in and sees every object but this many.
  std::optional<size_t> hidesAtMost = {};
  // While the damage is there, the private key of this label is in sight and signs.
  std::optional<std::string> signsThroughout = {};
};

class HostileCard : public testing::Test {
 protected:
  void SetUp() override {
    token.AcceptUserPin();
    token.AddIdentity({.commonName = "Holder One"});
    token.AddIdentity({.commonName = "Holder Two", .mayDecrypt = false});
    token.AddCertificate(OpenSslKey::NewRsa().Certificate("Keyless"),
                         Attributes().Text(CKA_LABEL, "Keyless").Value(CKA_ID, Bytes{'K'}));
    const TokenSession session(token.slot());
    Require(session.Login());
    for (const auto& [label, size] : {std::pair{"note", 100}, {"secret", 2000}}) {
      session.Create(Attributes(CKO_DATA)
                         .True({CKA_TOKEN, CKA_PRIVATE})
                         .Text(CKA_LABEL, label)
                         .Value(CKA_VALUE, Pattern(size, 1)));
    }
    reference_ = Objects(session);
    token.Remove();
    layout_ = ReadCardLayout(token.card());
  }

  const CardLayout& layout() const { return layout_; }

  // Where the object of that label lies.
  std::string PathOf(std::string_view label, CK_OBJECT_CLASS objectClass) const {
    for (const auto& [path, object] : layout_.objects) {
      if (object && object->contains(CKA_LABEL) &&
          object->at(CKA_LABEL) == ToBytes(AsBytes(label)) &&
          object->at(CKA_CLASS) == ToBytes(BytesOf(CK_ULONG{objectClass}))) {
        return path;
      }
    }
    throw std::runtime_error("no object " + std::string(label));
  }

  size_t RecordOf(std::string_view path) const { return layout_.RecordOffset(path); }

  // The clean run of the write, on a clone of the prepared card.
  Clean CleanRun(Write write) const {
    Clean clean{layout_};
    const SimulatedCard card = token.card().Clone();
    card.ClearLog();
    Visit(card, [&](CK_SLOT_ID slot) {
      const TokenSession session(slot);
      Require(session.Login());
      clean.visit = card.Log();  // The write's trace starts a log of its own.
      clean.write = TraceOf(card, [&] { Require(Perform(session, write)); });
    });
    clean.visit.insert(clean.visit.end(), clean.write.begin(), clean.write.end());
    return clean;
  }

  // Each damage with each write, each on a clone of the prepared card.
  void Survives(const std::vector<Damage>& damages, std::span<const Write> writes) {
    for (const Write write : writes) {
      const Clean clean = CleanRun(write);
      for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name + ", then " + WriteName(write));
        try {
          Survives(damage, write, clean);
        } catch (const std::exception& error) {
          ADD_FAILURE() << error.what();
        }
      }
    }
  }

  void Survives(const Damage& damage, Write write, const Clean& clean) {
    const SimulatedCard card = token.card().Clone();
    std::vector<Edit> putBack = Apply(card, damage.edits);
    if (damage.atInsertion) {
      if (const auto fault = damage.atInsertion(clean)) card.Inject(*fault);
    }
    // What throws in one visit is reported with its stage, and the other stages still run.
    const auto stage = [](const char* when, const std::function<void()>& work) {
      try {
        work();
      } catch (const std::exception& error) {
        ADD_FAILURE() << when << ": " << error.what();
      }
    };
    stage("with the damage", [&] {
      Visit(card, [&](CK_SLOT_ID slot) {
        const TokenSession session(slot);
        const CK_RV login = session.Login();
        if (damage.hidesAtMost) {
          EXPECT_EQ(login, CKR_OK);
          const auto shown = Objects(session);
          EXPECT_GE(shown.size() + *damage.hidesAtMost, reference_.size()) << shown.size();
        }
        if (damage.signsThroughout) {
          const std::string& label = *damage.signsThroughout;
          EXPECT_EQ(session.Find(Attributes(CKO_PRIVATE_KEY).Text(CKA_LABEL, label)).size(), 1u)
              << label << "'s private key is out of sight";
          for (const std::string& failure : KeysThatDoNotSign(session)) {
            if (failure.starts_with(label)) ADD_FAILURE() << failure;
          }
        }
        if (damage.meddle) {
          const std::vector<Edit> made = damage.meddle({card, token.reader().Name(), clean});
          putBack.insert(putBack.begin(), made.begin(), made.end());
        }
        if (damage.duringWrite) {
          if (const auto fault = damage.duringWrite(clean)) card.Inject(*fault);
        }
        static_cast<void>(Perform(session, write));  // Whatever it answers.
        // A row whose fault hits no command shows nothing.
        EXPECT_EQ(card.ClearFaults(), 0) << "a fault of the row never hit a command";
      });
    });
    card.ClearFaults();  // Also when the visit threw.
    Apply(card, putBack);
    const CardLayout after = ReadCardLayout(card);
    for (const std::string& lost : LostFrom(layout_, after)) ADD_FAILURE() << lost;
    stage("after the damage was put back", [&] {
      Visit(card, [&](CK_SLOT_ID slot) {
        const TokenSession session(slot);
        ASSERT_EQ(session.Login(), CKR_OK);
        const auto objects = Objects(session);
        for (const auto& [name, whole] : reference_) {
          const auto found = objects.find(name);
          EXPECT_TRUE(found != objects.end() && found->second == whole) << name << " is lost";
        }
        for (const std::string& failure : KeysThatDoNotSign(session)) ADD_FAILURE() << failure;
      });
    });
  }

  void Visit(const SimulatedCard& card, const std::function<void(CK_SLOT_ID)>& work) const {
    const std::string& readerName = token.reader().Name();
    token.reader().Insert(card);
    const ScopeExit remove([&] {
      token.reader().Remove();
      WaitForRemoval(readerName);
    });
    work(WaitForToken(readerName));
  }

  TestToken token{TokenSetup{}, CardProfile{}, "Hostile reader"};

 private:
  std::map<std::string, std::string> reference_;
  CardLayout layout_;
};

constexpr Write kBothWrites[] = {Write::kDataObject, Write::kKeyPair};

TEST_F(HostileCard, ADamagedIndexRecordCostsTheHolderNothing) {
  const std::pair<const char*, std::string> targets[] = {
      {"Holder One's private key", PathOf("Holder One", CKO_PRIVATE_KEY)},
      {"Holder One's public key", PathOf("Holder One", CKO_PUBLIC_KEY)},
      {"Holder Two's certificate", PathOf("Holder Two", CKO_CERTIFICATE)},
      {"a data object", PathOf("note", CKO_DATA)},
      {"internal/containermap", "internal/containermap"},
      {"mscp/cmapfile", "mscp/cmapfile"},
      {"the token information", "tkinfdir/tokeninfo"},
  };
  // The first row damages nothing, and must show nothing.
  std::vector<Damage> damages = {{"nothing", {}, {}, {}, {}, 0}};
  for (const auto& [what, path] : targets) {
    const size_t record = RecordOf(path);
    const uint16_t id = Le16At(layout().index, record);
    const std::pair<const char*, Bytes> changes[] = {
        {"file id 0", Le16(kFreeRecord)},
        {"file id FFFE", Le16(kNoCardFile)},
        {"file id one bit off", Le16(id ^ 1)},
    };
    for (const auto& [change, bytes] : changes)
      damages.push_back({std::string(what) + "'s record: " + change, {{"", record, bytes}}});
  }
  const size_t note = RecordOf(PathOf("note", CKO_DATA)),
               secret = RecordOf(PathOf("secret", CKO_DATA));
  // A record takes the file id of a holder's file whose record comes later, and so is the good one.
  const size_t certificate = RecordOf(PathOf("Holder One", CKO_CERTIFICATE)),
               publicKey = RecordOf(PathOf("Holder One", CKO_PUBLIC_KEY)),
               privateKey = RecordOf(PathOf("Holder Two", CKO_PRIVATE_KEY)),
               tokenInfo = RecordOf("tkinfdir/tokeninfo");
  if (certificate > privateKey || tokenInfo > publicKey)
    throw std::runtime_error("the damaged records no longer come first");
  const auto fileIdAt = [&](size_t record) {
    return ToBytes(ByteView(layout().index).subspan(record, 2));
  };
  const std::vector<Damage> others = {
      {"a data object's record: a file name byte", {{"", note + kRecordFile + 1, {'X'}}}},
      {"a data object's record: its directory's name", {{"", note + kRecordDirectory, {'P'}}}},
      {"a data object's record: a length beyond its file",
       {{"", note + kRecordLength, Le16(0xFFFF)}}},
      {"a data object's record: a length one short", {{"", note + kRecordLength, Le16(99 + 0)}}},
      {"two records naming one file",
       {{"", secret, ToBytes(ByteView(layout().index).subspan(note, 2))}},
       {},
       {},
       {},
       1},
      {"two records naming one file, the damaged one first",
       {{"", certificate, fileIdAt(privateKey)}},
       {},
       {},
       {},
       1,
       "Holder Two"},
      {"the token information's record naming a public key's file",
       {{"", tokenInfo, fileIdAt(publicKey)}},
       {},
       {},
       {},
       0,
       "Holder One"},
  };
  damages.insert(damages.end(), others.begin(), others.end());
  Survives(damages, kBothWrites);
}

// What the key-file sweep and the choice of a new key file go by: an object's key file id and
// class, and the record that names the object's file.
TEST_F(HostileCard, ADamagedKeyObjectCostsNoKey) {
  const std::string key = PathOf("Holder One", CKO_PRIVATE_KEY);
  const Bytes& content = layout().Content(key);
  const size_t keyFid = AttributeOffset(content, CKA_KEY_FID).value();
  const size_t keyClass = AttributeOffset(content, CKA_CLASS).value();
  const size_t record = RecordOf(key);
  const std::vector<Damage> damages = {
      {"its key file id, one bit off", {{key, keyFid + 1, {uint8_t(content[keyFid + 1] ^ 1)}}}},
      {"its class, one bit off", {{key, keyClass, {uint8_t(content[keyClass] ^ 1)}}}},
      {"its record's directory name, readable", {{"", record + kRecordDirectory + 5, {'2'}}}},
      {"its record's file id 0", {{"", record, Le16(kFreeRecord)}}},
      {"its file, no longer parsing",
       {{"", record + kRecordLength, Le16(uint16_t(content.size() - 1))}}},
  };
  Survives(damages, kBothWrites);
}

TEST_F(HostileCard, ContainerFilesThatLieCostNothing) {
  const std::string keyless = PathOf("Keyless", CKO_CERTIFICATE);
  const Bytes certificateInTransit = Le16(uint16_t(0x4000 + std::stoi(keyless.substr(11))));
  const size_t mapRecord = RecordOf("internal/containermap");
  const ContainerRecord& first = layout().containers.at(0);
  const size_t firstRecord = (first.number + 1) * kKeyFileRecordSize;
  const size_t pastContainers = (layout().containers.back().number + 3) * kKeyFileRecordSize;
  const Bytes ownKeys = Concat({Le16(uint16_t(first.KeyFileId(0, 0) | first.KeyFileId(1, 0))),
                                Le16(uint16_t(first.KeyFileId(0, 1) | first.KeyFileId(1, 1)))});
  std::vector<Damage> damages;
  for (size_t at = 0; at < 8; at += 2) {
    damages.push_back(
        {"a certificate in transit in the first container's record, at " + std::to_string(at),
         {{"internal/containermap", firstRecord + kKeyFileTransit + at, certificateInTransit}}});
  }
  const std::vector<Damage> others = {
      {"a certificate in transit in a record past the containers",
       {{"", mapRecord + kRecordLength, Le16(uint16_t(pastContainers + kKeyFileRecordSize))},
        {"internal/containermap", pastContainers + kKeyFileTransit, certificateInTransit}}},
      {"the first container's own keys in transit",
       {{"internal/containermap", firstRecord + kKeyFileTransit, ownKeys}}},
      {"the first container's own keys in transit, and one of its ids one bit off",
       {{"internal/containermap", firstRecord + kKeyFileTransit, ownKeys},
        {"internal/containermap", firstRecord, {uint8_t(first.keyFileRecord[0] ^ 1)}}}},
      {"internal/containermap's length 24",
       {{"", mapRecord + kRecordLength, Le16(24)}},
       {},
       {},
       {},
       0},
      {"internal/containermap's length 0",
       {{"", mapRecord + kRecordLength, Le16(0)}},
       {},
       {},
       {},
       0},
      {"internal/containermap's file id that of cmapfile",
       {{"", mapRecord, ToBytes(ByteView(layout().index).subspan(RecordOf("mscp/cmapfile"), 2))}},
       {},
       {},
       {},
       0},
      {"internal/containermap's file id that of the journal",
       {{"", mapRecord,
         ToBytes(ByteView(layout().index).subspan(RecordOf("internal/journal"), 2))}},
       {},
       {},
       {},
       0},
      {"internal/containermap's first record, noise",
       {{"internal/containermap", firstRecord, Pattern(kKeyFileRecordSize, 3)}},
       {},
       {},
       {},
       0},
  };
  damages.insert(damages.end(), others.begin(), others.end());
  Survives(damages, kBothWrites);
}

// An ordinary write by a minidriver host: a container's key size of 0 in "cmapfile".
std::vector<Edit> ZeroKeySize(const Meddling& target, size_t container, size_t slot) {
  MinidriverHost host(Utf8ToWide(target.readerName));
  if (host.Acquire() != 0 || host.LogIn(kUserPin) != 0)
    throw std::runtime_error("the minidriver did not let the user in");
  Bytes map = host.ReadFile("mscp", "cmapfile").bytes;
  const size_t at = container * kCmapRecordSize + kCmapKeyBits + 2 * slot;
  const Edit old{"mscp/cmapfile", at, Bytes(map.begin() + at, map.begin() + at + 2)};
  map[at] = map[at + 1] = 0;
  if (const DWORD result = host.WriteFile("mscp", "cmapfile", map); result != 0)
    throw std::runtime_error("CardWriteFile failed: " + std::to_string(result));
  return {old};
}

TEST_F(HostileCard, AKeySizeOfZeroWrittenByAMinidriverHostCostsNoKey) {
  std::vector<Damage> damages;
  for (const ContainerRecord& container : layout().containers) {
    for (size_t slot = 0; slot < 2; ++slot) {
      if (container.KeyBits(slot) == 0) continue;
      damages.push_back(
          {"container " + std::to_string(container.number) + ", slot " + std::to_string(slot),
           {},
           {},
           [number = container.number, slot](const Meddling& target) {
             return ZeroKeySize(target, number, slot);
           }});
    }
  }
  ASSERT_FALSE(damages.empty());
  Survives(damages, kBothWrites);
}

// The n-th of the commands with that instruction in the trace, from a position on; throws if none.
size_t CountBefore(const std::vector<LoggedCommand>& trace, size_t position, uint8_t instruction) {
  return std::ranges::count_if(
      trace.begin(), trace.begin() + position,
      [&](const LoggedCommand& command) { return command.ins == instruction; });
}

uint16_t OffsetOf(const LoggedCommand& readBinary) { return readBinary.p1 << 8 | readBinary.p2; }

// The first reading of the whole index in the trace, with one record's file id changed in the
// answer to the READ BINARY that brings the record. The index comes in chunks, each read at the
// offset where the one before it ended.
std::optional<Fault> LyingIndexRead(const Clean& clean, size_t record, uint16_t id) {
  const auto& trace = clean.visit;
  const Bytes& index = clean.layout.index;
  for (size_t at = 1; at < trace.size(); ++at) {
    if (trace[at].ins != kReadBinary || trace[at - 1].ins != kSelectFile ||
        trace[at - 1].data != Bytes{0x6F, 0x01} || OffsetOf(trace[at]) != 0) {
      continue;
    }
    for (size_t chunk = at; chunk < trace.size() && trace[chunk].ins == kReadBinary; ++chunk) {
      const size_t begin = OffsetOf(trace[chunk]);
      const bool more = chunk + 1 < trace.size() && trace[chunk + 1].ins == kReadBinary;
      const size_t end = more ? OffsetOf(trace[chunk + 1]) : index.size();
      if (record + 2 > end) continue;
      Bytes answer(index.begin() + begin, index.begin() + end);
      answer[record - begin] = uint8_t(id);
      answer[record - begin + 1] = uint8_t(id >> 8);
      return Fault{.effect = Effect::Data,
                   .bytes = answer,
                   .match = {kReadBinary},
                   .skip = static_cast<int>(CountBefore(trace, chunk, kReadBinary))};
    }
  }
  throw std::runtime_error("the index is never read whole");
}

// A SELECT of the write that names its file, with junk after the control data, and is not carried
// out, so that the UPDATE BINARY after it would land in the file selected before.
std::optional<Fault> SelectWithJunk(const Clean& clean) {
  const auto& trace = clean.write;
  for (size_t at = 0; at + 1 < trace.size(); ++at) {
    if (trace[at].ins != kSelectFile || trace[at + 1].ins != kUpdateBinary ||
        trace[at].data == Bytes{0x6F, 0x01}) {
      continue;
    }
    const Bytes id = trace[at].data;
    const Bytes control =
        Concat({Bytes{0x62, 0x0C, 0x80, 0x02, 0x05, 0xDC, 0x82, 0x02, 0x01, 0x00, 0x83, 0x02}, id});
    return Fault{.effect = Effect::Data,
                 .bytes = Concat({control, Bytes{0x8A, 0x01, 0x05, 0x90, 0x00}}),
                 .match = {kSelectFile},
                 .skip = static_cast<int>(CountBefore(trace, at, kSelectFile))};
  }
  throw std::runtime_error("the write selects no file before writing it");
}

std::vector<Edit> Scribble(const Meddling& target, size_t begin, const Bytes& junk) {
  WithSharedCache(target.card.Serial(), Utf8ToWide(target.readerName),
                  [&](MutableByteView block) { std::ranges::copy(junk, &block[begin]); });
  return {};
}

// Any process of the session can write to the shared cache: what it holds may mislead the
// library's view, never make it delete what the card holds.
TEST_F(HostileCard, AScribbledCacheCostsNothing) {
  const size_t key = RecordOf(PathOf("Holder One", CKO_PRIVATE_KEY)),
               note = RecordOf(PathOf("note", CKO_DATA));
  const auto scribble = [](size_t begin, Bytes junk) {
    return [=](const Meddling& target) { return Scribble(target, begin, junk); };
  };
  std::vector<Damage> damages = {
      {"the cached index, noise", {}, {}, scribble(kCacheDataArea, Pattern(1500, 7))},
      {"the cached index, a key's record freed", {}, {}, scribble(kCacheDataArea + key, Bytes(2))},
      {"the cached index, a data object's file id one bit off",
       {},
       {},
       scribble(kCacheDataArea + note, Le16(Le16At(layout().index, note) ^ 1))},
      {"the cache's entries, all FF",
       {},
       {},
       scribble(kCacheEntries, Bytes(kCacheDataArea - kCacheEntries, 0xFF))},
  };
  for (size_t entry = 0; entry < 8; ++entry) {
    const size_t at = kCacheEntries + entry * kCacheEntrySize;
    for (const auto& [what, junk] : {std::pair{"noise", Pattern(kCacheEntrySize, uint8_t(entry))},
                                     {"zeros", Bytes(kCacheEntrySize)}}) {
      damages.push_back(
          {"the cache's entry " + std::to_string(entry) + ", " + what, {}, {}, scribble(at, junk)});
    }
  }
  Survives(damages, kBothWrites);
}

TEST_F(HostileCard, ASelectWithJunkCostsNothing) {
  const std::vector<Damage> damages = {
      {"a SELECT of the write answered with junk after the control data and not carried out",
       {},
       {},
       {},
       SelectWithJunk},
  };
  Survives(damages, kBothWrites);
}

TEST_F(HostileCard, ALyingIndexReadCostsNothing) {
  const size_t key = RecordOf(PathOf("Holder One", CKO_PRIVATE_KEY)),
               note = RecordOf(PathOf("note", CKO_DATA));
  const std::vector<Damage> damages = {
      {"the index read at the opening with a key's record freed",
       {},
       [key](const Clean& clean) { return LyingIndexRead(clean, key, kFreeRecord); }},
      {"the index read at the opening with a data object's file id one bit off",
       {},
       [this, note](const Clean& clean) {
         return LyingIndexRead(clean, note, Le16At(layout().index, note) ^ 1);
       }},
  };
  Survives(damages, kBothWrites);
}

// Hostile answers during a write cost no DELETE that the change does not need, and no PIN that the
// holder did not type unless the card said that the session was lost.
TEST_F(HostileCard, AHostileAnswerSendsNoNeedlessDeleteAndNoUnaskedPin) {
  Bytes everyId;
  for (const auto& [first, last] : {std::pair{0x2400, 0x33E0}, {0x8000, 0xC000}}) {
    for (int id = first; id <= last; id += 0x20)
      everyId.insert(everyId.end(), {uint8_t(id >> 8), uint8_t(id)});
  }
  // With a hostile listing, no more DELETE commands than the clean write sends; with the others, at
  // most that many PIN presentations.
  const struct {
    const char* name;
    std::vector<Fault> faults;
    std::optional<size_t> mostPins;
  } answers[] = {
      {"a file list naming every id",
       {{.effect = Effect::Data,
         .bytes = everyId,
         .match = {kListFiles},
         .times = Fault::kForever}},
       std::nullopt},
      {"file exists at a creation",
       {{.effect = Effect::Status, .bytes = {0x69, 0x85}, .match = {kCreateFile}}},
       0},
      {"file exists at a creation, then a refused deletion",
       {{.effect = Effect::Status, .bytes = {0x69, 0x85}, .match = {kCreateFile}},
        {.effect = Effect::Status,
         .bytes = {0x69, 0x82},
         .match = {kDeleteFile},
         .times = Fault::kForever}},
       0},
      {"a reset, then file exists at a creation",
       {{.effect = Effect::Reset, .match = {kCreateFile}},
        {.effect = Effect::Status, .bytes = {0x69, 0x85}, .match = {kCreateFile}, .skip = 1}},
       1},
  };
  const auto count = [](const std::vector<LoggedCommand>& log, uint8_t instruction,
                        std::optional<uint8_t> p1 = {}) {
    return static_cast<size_t>(std::ranges::count_if(log, [&](const LoggedCommand& command) {
      return command.ins == instruction && (!p1 || command.p1 == *p1);
    }));
  };
  for (const Write write : kBothWrites) {
    const Clean clean = CleanRun(write);
    for (const auto& [name, faults, mostPins] : answers) {
      SCOPED_TRACE(std::string(name) + ", during " + WriteName(write));
      const SimulatedCard card = token.card().Clone();
      Visit(card, [&](CK_SLOT_ID slot) {
        const TokenSession session(slot);
        ASSERT_EQ(session.Login(), CKR_OK);
        for (const Fault& fault : faults) card.Inject(fault);
        const auto log = TraceOf(card, [&] { static_cast<void>(Perform(session, write)); });
        card.ClearFaults();
        if (mostPins) {
          EXPECT_LE(count(log, kAuthenticate, 0x01), *mostPins);
        } else {
          EXPECT_LE(count(log, kDeleteFile), count(clean.write, kDeleteFile));
        }
      });
      EXPECT_EQ(card.UserTriesLeft(), 3);
      const CardLayout after = ReadCardLayout(card);
      for (const std::string& lost : LostFrom(layout(), after)) ADD_FAILURE() << lost;
    }
  }
}

// Seeded random damages of one record: an index record, an attribute of an object file, or a
// record of "cmapfile" or of "internal/containermap", with random bytes or one bit flipped. Each
// case runs the seeds 0 to kDamagesPerCase - 1 of its kind of record; ZORV_DAMAGE_SEEDS picks
// others
// ("17", "0-1999", "3,40-45"), to replay one damage or to run a larger campaign.
constexpr uint32_t kDamagesPerCase = 75;

std::vector<uint32_t> DamageSeeds() {
  const char* chosen = std::getenv("ZORV_DAMAGE_SEEDS");
  const std::string text = chosen ? chosen : "0-" + std::to_string(kDamagesPerCase - 1);
  std::vector<uint32_t> seeds;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    const size_t dash = item.find('-');
    const uint32_t first = std::stoul(item.substr(0, dash));
    const uint32_t last = dash == std::string::npos ? first : std::stoul(item.substr(dash + 1));
    for (uint32_t seed = first; seed <= last; ++seed) seeds.push_back(seed);
  }
  return seeds;
}

enum class RecordKind { kIndex, kObjectAttribute, kCmapfile, kContainerMap };

// One record of a file, as bytes that an Edit can address.
struct Record {
  std::string path;  // "" for the index
  size_t offset, size;
  std::string name;
};

std::vector<Record> FixedRecords(const CardLayout& layout, const std::string& path, size_t size) {
  std::vector<Record> records;
  for (size_t at = 0; at + size <= layout.Content(path).size(); at += size)
    records.push_back({path, at, size, path + "'s record " + std::to_string(at / size)});
  return records;
}

std::vector<Record> RecordsOf(const CardLayout& layout, RecordKind kind) {
  std::vector<Record> records;
  switch (kind) {
    case RecordKind::kIndex:
      for (const IndexRecord& record : layout.records) {
        records.push_back(
            {"", record.offset, kIndexRecordSize,
             "the index record of " + record.Path() + " at " + std::to_string(record.offset)});
      }
      return records;
    case RecordKind::kObjectAttribute:
      for (const auto& [path, object] : layout.objects) {
        const Bytes& content = layout.Content(path);
        for (ByteReader in(content); !in.Empty();) {
          const size_t at = content.size() - in.Remaining();
          uint32_t type, size;
          ByteView value;
          if (!in.Le32(type) || !in.Le32(size) || !in.Take(size, value)) break;
          records.push_back(
              {path, at, 8 + size_t{size},
               path + "'s attribute " + BytesToHex(BytesOf(type)) + " at " + std::to_string(at)});
        }
      }
      return records;
    case RecordKind::kCmapfile:
      return FixedRecords(layout, "mscp/cmapfile", kCmapRecordSize);
    case RecordKind::kContainerMap:
      return FixedRecords(layout, "internal/containermap", kKeyFileRecordSize);
  }
  return records;
}

// The damage and the write that a seed picks; the same seed always picks the same.
std::pair<Damage, Write> RandomDamage(const CardLayout& layout, RecordKind kind, uint32_t seed) {
  std::seed_seq sequence{static_cast<uint32_t>(kind), seed};
  std::mt19937 random(sequence);
  const std::vector<Record> records = RecordsOf(layout, kind);
  if (records.empty()) throw std::runtime_error("the card has no such record");
  const Record& record = records[random() % records.size()];
  const Write write = random() % 2 ? Write::kKeyPair : Write::kDataObject;
  const Bytes& file = record.path.empty() ? layout.index : layout.Content(record.path);
  std::string what = "seed " + std::to_string(seed) + ", " + record.name + ", ";
  Bytes bytes;
  size_t at;
  if (random() % 2) {
    at = random() % record.size;
    const unsigned bit = random() % 8;
    bytes = {uint8_t(file[record.offset + at] ^ 1 << bit)};
    what += "bit " + std::to_string(bit) + " of byte " + std::to_string(at) + " flipped";
  } else {
    const size_t length = 1 + random() % std::min<size_t>(record.size, 32);
    at = random() % (record.size - length + 1);
    for (size_t i = 0; i < length; ++i) bytes.push_back(uint8_t(random()));
    what += "bytes " + std::to_string(at) + " to " + std::to_string(at + length - 1) + " set to " +
            BytesToHex(bytes);
  }
  return {Damage{what, {{record.path, record.offset + at, bytes}}}, write};
}

// A failure's message without gtest's trace and its "Failed" line, one line each.
std::string Finding(const testing::TestPartResult& result) {
  std::string message = result.message();
  message.resize(std::min(message.size(), message.find("\nGoogle Test trace:")));
  if (message.starts_with("Failed\n")) message.erase(0, 7);
  for (size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at + 1))
    message.insert(at + 1, "    ");
  return message;
}

class RandomDamages : public HostileCard {
 protected:
  // Each seed's damage with its write; one failure for each damage that cost the holder
  // something, naming the seed, the damage and every loss.
  void Survive(RecordKind kind) {
    const std::map<Write, Clean> clean = {{Write::kDataObject, CleanRun(Write::kDataObject)},
                                          {Write::kKeyPair, CleanRun(Write::kKeyPair)}};
    const std::vector<uint32_t> seeds = DamageSeeds();
    size_t harmed = 0;
    for (const uint32_t seed : seeds) {
      const auto [damage, write] = RandomDamage(layout(), kind, seed);
      testing::TestPartResultArray findings;
      {
        const testing::ScopedFakeTestPartResultReporter intercept(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &findings);
        try {
          Survives(damage, write, clean.at(write));
        } catch (const std::exception& error) {
          ADD_FAILURE() << error.what();
        }
      }
      std::string losses;
      for (int i = 0; i < findings.size(); ++i) {
        if (findings.GetTestPartResult(i).failed())
          losses += "\n  " + Finding(findings.GetTestPartResult(i));
      }
      if (losses.empty()) continue;
      ++harmed;
      ADD_FAILURE() << damage.name << ", then " << WriteName(write) << ":" << losses;
    }
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::cout << test << ": " << seeds.size() << " damages, " << harmed
              << " cost the holder something\n";
    if (harmed) {
      ADD_FAILURE() << harmed << " of " << seeds.size() << " damages cost the holder something; "
                    << "replay one with ZORV_DAMAGE_SEEDS=<seed> and "
                    << "--gtest_filter=*RandomDamages." << test;
    }
  }
};

TEST_F(RandomDamages, OfAnObjectAttributeCostNothing) { Survive(RecordKind::kObjectAttribute); }
TEST_F(RandomDamages, OfAContainerMapRecordCostNothing) { Survive(RecordKind::kContainerMap); }
TEST_F(RandomDamages, OfACmapfileRecordCostNothing) { Survive(RecordKind::kCmapfile); }
// A record whose names were overwritten leaves its name free for a new object, which meets its
// namesake once the record is mended.
TEST_F(RandomDamages, OfAnIndexRecordCostNothing) { Survive(RecordKind::kIndex); }

}  // namespace
}  // namespace zorv::test
