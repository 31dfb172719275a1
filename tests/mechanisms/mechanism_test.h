#pragma once

#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tests/support/simulator.h"
#include "tests/support/vectors.h"
#include "tokmod/core/card/token.h"
#include "tokmod/core/objects/object_factory.h"
#include "tokmod/mechanisms/alg_factory.h"

namespace zorv::test {

using namespace tokmod;

// A mechanism with its own copy of the parameter.
struct Mechanism {
  Mechanism(CK_MECHANISM_TYPE type, ByteView parameter = {})
      : type(type), parameter(ToBytes(parameter)) {}

  operator CK_MECHANISM() const {
    return {type, const_cast<uint8_t*>(parameter.data()), parameter.size()};
  }

  CK_MECHANISM_TYPE type;
  Bytes parameter;
};

// What an operation made, or why it failed. Compares with expected bytes and with a failure code.
struct Outcome {
  Outcome(CK_RV result, Bytes bytes = {}) : result(result), bytes(std::move(bytes)) {}
  Outcome(Bytes bytes) : Outcome(CKR_OK, std::move(bytes)) {}

  bool operator==(const Outcome&) const = default;

  CK_RV result;
  Bytes bytes;
};

void PrintTo(const Outcome& outcome, std::ostream* out);

// 1, 2, 3, ...
Bytes Counting(size_t size);

ObjPtr SecretKey(CK_KEY_TYPE type, ByteView value = {});

struct KeyPair {
  ObjPtr publicKey;
  ObjPtr privateKey;
};

// Session objects without key material.
KeyPair EmptyPair(CK_KEY_TYPE type);

// Execute, after a size query.
Outcome InOneCall(Alg& alg, ByteView in);

// Updates of uneven sizes, then Final. Before each call come a size query and a short buffer, and a
// cipher's output overwrites its input.
Outcome InPieces(AlgMultiPart& alg, ByteView in);

enum class Place { kSoftware, kCard };

void PrintTo(Place place, std::ostream* out);

class MechanismTest : public testing::Test {
 protected:
  using Creator = decltype(&AlgFactory::CreateSign);

  // From now on the factory is that of a new token, formatted and with the user logged in.
  void UseCard(const CardProfile& profile = {});

  bool OnCard() const { return token_ != nullptr; }
  const SimulatedCard& card() const { return *card_; }
  IToken& token() const { return *token_; }
  const AlgFactory& factory() const { return OnCard() ? *token().GetAlgFactory() : software_; }

  // Imports the key if there is a card. Its object is not stored: its key file goes once the key
  // object is gone, at the next import.
  ObjPtr Placed(ObjPtr key);
  // Makes the two token objects if there is a card.
  KeyPair Templates(KeyPair pair);
  CK_RV Import(const ObjPtr& key);

  // Throws when the factory refuses.
  AlgFactory::MultiPartPtr Create(Creator create, const Mechanism& mechanism, const ObjPtr& key);
  CK_RV InitResult(Creator create, const CK_MECHANISM& mechanism, const ObjPtr& key);

  Outcome Encrypt(const Mechanism& mechanism, const ObjPtr& key, ByteView in);
  Outcome Decrypt(const Mechanism& mechanism, const ObjPtr& key, ByteView in);
  Outcome Sign(const Mechanism& mechanism, const ObjPtr& key, ByteView in);
  CK_RV Verify(const Mechanism& mechanism, const ObjPtr& key, ByteView data, ByteView signature);
  CK_RV VerifyInPieces(const Mechanism& mechanism, const ObjPtr& key, ByteView data,
                       ByteView signature);

  CK_RV GenerateKey(CK_MECHANISM_TYPE mechanism, const ObjPtr& key);
  CK_RV GeneratePair(CK_MECHANISM_TYPE mechanism, const KeyPair& pair);

 private:
  Outcome Run(Creator create, const Mechanism& mechanism, const ObjPtr& key, ByteView in);

  AlgFactory software_;
  // The key files of imported keys, which the card keeps for as long as their objects live.
  std::vector<std::pair<std::weak_ptr<IObj>, CK_ULONG>> imported_;
  std::optional<SimulatedCard> card_;
  std::optional<SimulatedReader> reader_;
  std::unique_ptr<IToken> token_;
};

class CardTest : public MechanismTest {
 protected:
  CardTest() { UseCard(); }
};

// Runs once with keys in software and once with keys on the card.
class BothPlacesTest : public MechanismTest, public testing::WithParamInterface<Place> {
 protected:
  BothPlacesTest() {
    if (GetParam() == Place::kCard) UseCard();
  }
};

#define RUN_IN_BOTH_PLACES(Suite)                                                        \
  INSTANTIATE_TEST_SUITE_P(Keys, Suite, testing::Values(Place::kSoftware, Place::kCard), \
                           testing::PrintToStringParamName())

}  // namespace zorv::test
