#pragma once

#include <gmock/gmock.h>

#include "tests/support/openssl_key.h"
#include "tests/support/simulator.h"
#include "tokmod/core/objects/object_factory.h"
#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"

// The token core as the front ends use it, over the simulator.
namespace zorv::test {

using namespace tokmod;

inline constexpr std::string_view kHolderPin = "12345678";

std::shared_ptr<SlotManager> Slots();

// The slot of the token in that reader, or null. A slot id found by reader may pass to an empty
// slot before it is looked up, when the token leaves just then.
SlotPtr TokenSlot(const std::wstring& readerName);
// Waits for a token in that reader.
SlotPtr AwaitToken(const std::wstring& readerName);

// The reader's slot, locked and refreshed. These throw on failure.
LockedSlot OpenSlot(const std::wstring& readerName);
void LogInHolder(Slot& slot, std::string_view pin = kHolderPin);
void FormatToken(Slot& slot);

ObjPtr DataObject(std::string_view label, ByteView value);
// Null when the token has none with that label.
ObjPtr Labelled(Slot& slot, std::string_view label);

// Writes the key to the card and then stores its object.
CK_RV ImportKey(Slot& slot, const ObjPtr& key);
ObjectBuilder RsaKeyTemplate(CK_OBJECT_CLASS keyClass, const OpenSslKey& key, bool exchange = true);
bool SignsFor(Slot& slot, const ObjPtr& privateKey, const OpenSslKey& peer);

// The card file that the card's own index names for that path, or 0.
uint16_t CardFileId(const SimulatedCard& card, FilePath path);
// That file's content up to the length that its record gives: what lies beyond is no part of it.
Bytes CardFileContent(const SimulatedCard& card, FilePath path);

// Bytes that differ from place to place, and from seed to seed.
Bytes Noise(size_t size, unsigned seed = 0);
bool Contains(ByteView haystack, ByteView needle);

// A formatted token in a reader of its own, with the holder logged in.
class SlotTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { Remove(); }

  LockedSlot Open() const { return OpenSlot(reader.WideName()); }
  // Lives as long as the token; each operation takes the token's lock itself.
  IFileSystem& Files() const;

  void Remove() const;
  // Afterwards only what is on the card is left, and the holder is logged in again.
  void Reinsert() const;

  size_t CommandsSentBy(const std::function<void()>& work) const;
  void WithSharedCache(const std::function<void(MutableByteView)>& work) const;

  const SimulatedReader reader;
  const SimulatedCard card;
};

}  // namespace zorv::test
