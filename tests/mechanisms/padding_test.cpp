/*
 * Feeds the RSA padding functions blocks that are written out by hand or damaged on purpose,
 * without a key or a card. The PKCS #1 and X9.31 tests compare exact blocks and data. The OAEP
 * test builds a sound block and spoils one field at a time, and the PSS test checks only the
 * arithmetic of salt lengths.
 */
#include "tests/mechanisms/mechanism_test.h"
#include "tokmod/mechanisms/padding/mgf1.h"
#include "tokmod/mechanisms/padding/oaep.h"
#include "tokmod/mechanisms/padding/pkcs1.h"
#include "tokmod/mechanisms/padding/pss.h"
#include "tokmod/mechanisms/padding/x931.h"

namespace zorv::test {
namespace {

TEST(PaddingTest, EachPkcs1ReaderAcceptsOnlyItsOwnBlocks) {
  const struct {
    const char* block;
    CK_RV type2;
    bool anyType, recovery;
  } cases[] = {{"0002 1122334455667788 00 AB00", CKR_OK, true, true},
               {"0001 FFFFFFFFFFFFFFFF 00 AB00", CKR_ARGUMENTS_BAD, true, true},
               {"0001 FFFFFFFFFFFFFFFE 00 AB00", CKR_ARGUMENTS_BAD, true, false},
               {"0001 FFFFFFFFFFFFFF 00 AB00", CKR_ARGUMENTS_BAD, false, false},
               {"0002 11223344556677 00 AB00", CKR_DATA_LEN_RANGE, false, false},
               {"0002 1122334455667788 99 AABB", CKR_DATA_LEN_RANGE, false, false},
               {"0102 1122334455667788 00 AB00", CKR_ARGUMENTS_BAD, false, false},
               {"00", CKR_ARGUMENTS_BAD, false, false}};
  for (const auto& [digits, type2, anyType, recovery] : cases) {
    SCOPED_TRACE(digits);
    const Bytes block = Hex(digits);
    ByteView data;
    EXPECT_EQ(Pkcs1Type2Unpad(block, data), type2);
    EXPECT_EQ(Pkcs1RecoveryUnpad(block, data), recovery);
    EXPECT_EQ(Pkcs1AnyTypeUnpad(block, data), anyType);
    // When the most lenient reader refuses, the other two have refused as well, and the view must
    // still be empty.
    EXPECT_EQ(ToBytes(data), anyType ? Hex("AB00") : Bytes());
  }
}

TEST(PaddingTest, X931ReadsEveryBlockThatItWrites) {
  const Bytes data = Hex("BBBA33");
  for (const char* digits : {"6A BBBA33 CC", "6BBA BBBA33 CC", "6BBBBBBA BBBA33 CC"}) {
    Bytes block(Hex(digits).size());
    ByteView recovered;
    EXPECT_EQ(X931Pad(block, data), CKR_OK);
    EXPECT_EQ(block, Hex(digits));
    EXPECT_EQ(X931Unpad(block, recovered), CKR_OK);
    EXPECT_EQ(ToBytes(recovered), data);
  }
  for (const char* digits : {"6A1122CD", "6C1122CC", "6BBB11BACC", "6BBBBBCC", "CC"}) {
    ByteView recovered;
    EXPECT_EQ(X931Unpad(Hex(digits), recovered), CKR_ARGUMENTS_BAD) << digits;
  }
}

TEST(PaddingTest, OaepRefusesEachDamagedField) {
  const Bytes seed = Counting(20), label = Counting(3);
  // Offsets into a 64-byte block: the first byte, the label's hash, the zeros, the separator.
  for (const size_t damaged : {0, 25, 45, 63}) {
    Bytes block(64);
    ASSERT_TRUE(EncodeOaep(block, kSha1, label, seed, {}));
    const MutableByteView maskedSeed(&block[1], 20), db(&block[21], 43);
    // The seed is masked with a hash of the masked db. Unmasking it before the change and masking
    // it again afterwards lets the reader find the same seed, so just the chosen byte comes out
    // wrong. Otherwise the whole db would turn to noise.
    Mgf1(kSha1, db, maskedSeed);
    block[damaged] ^= damaged == 63 ? 1 : 2;
    Mgf1(kSha1, db, maskedSeed);
    ByteView message;
    EXPECT_FALSE(OaepDecode(block, kSha1, label, message)) << damaged;
  }
}

TEST(PaddingTest, PssSaltLengthsAreBoundedWithoutWrapping) {
  const std::pair<int, std::optional<size_t>> cases[] = {
      {0, 222}, {20, 20}, {222, 222}, {223, {}}, {-1, 32}, {-2, 222}, {-3, {}}, {-34, {}}};
  // With SHA-256 and 2048 bits, 256 - 32 - 2 leaves 222 bytes. -1 stands for the hash's length and
  // -2 for the largest salt. -34 becomes a huge unsigned number that gives 0 when 34 is added, so
  // a check of the sum would let it pass.
  for (const auto& [saltLength, size] : cases) {
    EXPECT_EQ(PssSaltSize({kSha256, 2048, CK_ULONG(saltLength)}), size) << saltLength;
  }
  EXPECT_EQ(PssSaltSize({kSha512, 512, 0}), std::nullopt);
}

}  // namespace
}  // namespace zorv::test
