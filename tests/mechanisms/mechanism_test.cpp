/*
 * Implements the helpers that the mechanism tests share. They run an algorithm from the factory in
 * one call or in uneven pieces, and on the way test the buffer rules: ask for the size, offer too
 * little, then write over the input. UseCard sets up a token on a test card, after which Placed
 * and Templates direct keys to it; without a card they leave the work in software. Import
 * remembers which key files it made so that later imports can free them.
 */
#include "tests/mechanisms/mechanism_test.h"

#include <numeric>

#include "base/hex.h"
#include "settings.h"
#include "tokmod/core/card/token_factory.h"
#include "tokmod/core/pcsc/pcsc_device.h"
#include "tokmod/library/registrations.h"

namespace zorv::test {
namespace {

// Cuts `whole` into views of the caller's memory, going round the table of sizes. Twenty bytes
// become 5, 0, 11, 1 and 3; the 0 makes an empty Update part of the run, and empty input gives no
// pieces.
std::vector<ByteView> UnevenPieces(ByteView whole) {
  constexpr size_t kSizes[] = {5, 0, 11, 1, 16, 23, 8, 40, 1000};
  std::vector<ByteView> pieces;
  while (!whole.empty()) {
    const size_t size = std::min(kSizes[pieces.size() % std::size(kSizes)], whole.size());
    pieces.push_back(whole.first(size));
    whole = whole.subspan(size);
  }
  return pieces;
}

// Runs `call(ByteView, OutputBuffer)` as a query, with one byte too few, and then in place.
template <typename Call>
CK_RV CallHesitantly(ByteView in, Bytes& collected, Call call) {
  CK_ULONG needed = 0xDEAD;
  RETURN_IF_FAILED(call(in, OutputBuffer(nullptr, &needed)));
  Bytes memory = ToBytes(in);
  // Input and output share this memory. The extra byte keeps data() from being null, which would
  // turn the call into another query. The view below is taken after the resize because resizing
  // can move the memory.
  memory.resize(in.size() + needed + 1);
  const ByteView sameMemory = ByteView(memory).first(in.size());
  // This wraps round when nothing is needed, so it is used only inside the test for zero.
  CK_ULONG size = needed - 1;
  if (needed != 0) {
    // A refused call must leave both the input and the algorithm's state alone, because the next
    // call goes on from them.
    EXPECT_EQ(call(sameMemory, OutputBuffer(memory.data(), &size)), kBufferTooSmall);
    EXPECT_EQ(size, needed);
  }
  size = needed;
  RETURN_IF_FAILED(call(sameMemory, OutputBuffer(memory.data(), &size)));
  // The query may have promised more than is written, as with padding on decryption, so only
  // `size` bytes count.
  Append(collected, ByteView(memory).first(size));
  return CKR_OK;
}

}  // namespace

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "result 0x" << std::hex << outcome.result << ", bytes " << BytesToHex(outcome.bytes);
}

void PrintTo(Place place, std::ostream* out) {
  *out << (place == Place::kCard ? "OnCard" : "InSoftware");
}

Bytes Counting(size_t size) {
  Bytes bytes(size);
  // Values run 1, 2, 3 and so on, and wrap after 255: the 256th byte is 0.
  std::iota(bytes.begin(), bytes.end(), 1);
  return bytes;
}

ObjPtr SecretKey(CK_KEY_TYPE type, ByteView value) {
  return ObjectBuilder(CKO_SECRET_KEY).ULong(CKA_KEY_TYPE, type).Value(CKA_VALUE, value).Create();
}

KeyPair EmptyPair(CK_KEY_TYPE type) {
  return {ObjectBuilder(CKO_PUBLIC_KEY).ULong(CKA_KEY_TYPE, type).Create(),
          ObjectBuilder(CKO_PRIVATE_KEY).ULong(CKA_KEY_TYPE, type).Create()};
}

Outcome InOneCall(Alg& alg, ByteView in) {
  CK_ULONG size = 0;
  RETURN_IF_FAILED(alg.Execute(in, {nullptr, &size}));
  Bytes memory = ToBytes(in);
  memory.resize(in.size() + size + 1);
  RETURN_IF_FAILED(alg.Execute(ByteView(memory).first(in.size()), {memory.data(), &size}));
  memory.resize(size);
  return memory;
}

Outcome InPieces(AlgMultiPart& alg, ByteView in) {
  // Only ciphers are asked for bytes during Update; digests and signatures give everything in
  // Final.
  const bool isCipher =
      alg.GetOperation() == ALG_OP_ENCRYPT || alg.GetOperation() == ALG_OP_DECRYPT;
  const auto update = [&](ByteView piece, OutputBuffer out) { return alg.Update(piece, out); };
  Bytes made;
  for (const ByteView piece : UnevenPieces(in)) {
    RETURN_IF_FAILED(isCipher ? CallHesitantly(piece, made, update) : alg.Update(piece));
  }
  RETURN_IF_FAILED(
      CallHesitantly({}, made, [&](ByteView, OutputBuffer out) { return alg.Final(out); }));
  return made;
}

void MechanismTest::UseCard(const CardProfile& profile) {
  // The old token goes before the reader and card under it are replaced.
  token_.reset();
  reader_.emplace().Insert(card_.emplace(profile));
  LoadTimeRegistrations();
  token_ =
      CreateTokenForDevice(std::make_shared<pcsc_dev_t>(reader_->WideName(), settings::kCardAtr));
  const E_PRIVATE_INIT_PARAMS params{.label = "Mechanisms",
                                     .soPin = "87654321",
                                     .userPin = "12345678",
                                     .soMaxRetries = 3,
                                     .userMaxRetries = 3};
  if (!token_ || token_->InitToken(params) != CKR_OK ||
      LoginWithPin(*token_->GetAuthManager(), CKU_USER, AsBytes(params.userPin)) != CKR_OK) {
    throw std::runtime_error("the token could not be set up");
  }
}

// Returns the same object it was given: changed in place with a card, untouched in software.
ObjPtr MechanismTest::Placed(ObjPtr key) {
  if (!OnCard()) return key;
  key->SetAttributeBool(CKA_TOKEN, true);
  EXPECT_EQ(Import(key), CKR_OK);
  return key;
}

KeyPair MechanismTest::Templates(KeyPair pair) {
  pair.publicKey->SetAttributeBool(CKA_TOKEN, OnCard());
  pair.privateKey->SetAttributeBool(CKA_TOKEN, OnCard());
  return pair;
}

CK_RV MechanismTest::Import(const ObjPtr& key) {
  // Frees the files of keys that nothing holds any more. An entry whose deletion fails stays in
  // the list and is tried again at the next import.
  std::erase_if(imported_, [&](const auto& entry) {
    return entry.first.expired() && token().DeleteFile(entry.second) == CKR_OK;
  });
  AlgFactory::AlgPtr alg;
  RETURN_IF_FAILED(factory().CreateImport(Mechanism(CKM_IMPORT_KEY), key, alg));
  RETURN_IF_FAILED(alg->Execute());
  if (KeyFidOf(*key) != 0) imported_.emplace_back(key, KeyFidOf(*key));
  return CKR_OK;
}

AlgFactory::MultiPartPtr MechanismTest::Create(Creator create, const Mechanism& mechanism,
                                               const ObjPtr& key) {
  AlgFactory::MultiPartPtr alg;
  const CK_RV result = (factory().*create)(mechanism, key, alg);
  if (result != CKR_OK) throw std::runtime_error(testing::PrintToString(Outcome(result)));
  return alg;
}

CK_RV MechanismTest::InitResult(Creator create, const CK_MECHANISM& mechanism, const ObjPtr& key) {
  AlgFactory::MultiPartPtr alg;
  return (factory().*create)(mechanism, key, alg);
}

Outcome MechanismTest::Encrypt(const Mechanism& mechanism, const ObjPtr& key, ByteView in) {
  return Run(&AlgFactory::CreateEncrypt, mechanism, key, in);
}

Outcome MechanismTest::Decrypt(const Mechanism& mechanism, const ObjPtr& key, ByteView in) {
  return Run(&AlgFactory::CreateDecrypt, mechanism, key, in);
}

Outcome MechanismTest::Sign(const Mechanism& mechanism, const ObjPtr& key, ByteView in) {
  return Run(&AlgFactory::CreateSign, mechanism, key, in);
}

// A refusal at creation is returned as the result here, while VerifyInPieces throws on it.
CK_RV MechanismTest::Verify(const Mechanism& mechanism, const ObjPtr& key, ByteView data,
                            ByteView signature) {
  AlgFactory::MultiPartPtr alg;
  RETURN_IF_FAILED(factory().CreateVerify(mechanism, key, alg));
  return alg->Verify(data, signature);
}

CK_RV MechanismTest::VerifyInPieces(const Mechanism& mechanism, const ObjPtr& key, ByteView data,
                                    ByteView signature) {
  const auto alg = Create(&AlgFactory::CreateVerify, mechanism, key);
  for (const ByteView piece : UnevenPieces(data)) RETURN_IF_FAILED(alg->Update(piece));
  return alg->VerifyFinal(signature);
}

CK_RV MechanismTest::GenerateKey(CK_MECHANISM_TYPE mechanism, const ObjPtr& key) {
  AlgFactory::AlgPtr alg;
  RETURN_IF_FAILED(factory().CreateGenerateKey(Mechanism(mechanism), key, alg));
  return alg->Execute();
}

CK_RV MechanismTest::GeneratePair(CK_MECHANISM_TYPE mechanism, const KeyPair& pair) {
  AlgFactory::AlgPtr alg;
  RETURN_IF_FAILED(
      factory().CreateGenerateKeyPair(Mechanism(mechanism), pair.publicKey, pair.privateKey, alg));
  return alg->Execute();
}

// A failed creation and a failed run both come back as an Outcome, so a test need not know at
// which stage a call is refused.
Outcome MechanismTest::Run(Creator create, const Mechanism& mechanism, const ObjPtr& key,
                           ByteView in) {
  AlgFactory::MultiPartPtr alg;
  RETURN_IF_FAILED((factory().*create)(mechanism, key, alg));
  return InOneCall(*alg, in);
}

}  // namespace zorv::test
