#include "tokdesk/common/aes.h"

#include <bit>

namespace zorv::desk {
namespace {

using Block = std::span<uint8_t, kAesBlockSize>;
using State = std::array<uint32_t, 4>;

// The tables of one direction. `round[row]` joins the S-box and the column mix for a byte of that
// row, so that a round costs sixteen look-ups.
struct Direction {
  std::array<uint8_t, 256> box;
  std::array<std::array<uint32_t, 256>, 4> round;
  size_t rowShift;
};

struct Tables {
  Direction forward;
  Direction inverse;
};

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= a;
    a = (a << 1) ^ (a & 0x80 ? 0x1B : 0);
  }
  return product;
}

uint32_t Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t{a} << 24 | b << 16 | c << 8 | d;
}

uint8_t ByteOf(uint32_t word, size_t row) { return word >> (24 - 8 * row); }

uint32_t WordAt(ByteView bytes, size_t index) {
  const ByteView four = bytes.subspan(4 * index);
  return Word(four[0], four[1], four[2], four[3]);
}

void FillRounds(Direction& direction, std::array<uint8_t, 4> mix) {
  for (size_t x = 0; x < 256; ++x) {
    const uint8_t y = direction.box[x];
    const uint32_t column =
        Word(Multiply(y, mix[0]), Multiply(y, mix[1]), Multiply(y, mix[2]), Multiply(y, mix[3]));
    for (int row = 0; row < 4; ++row) direction.round[row][x] = std::rotr(column, 8 * row);
  }
}

Tables AesGenTables() {
  Tables tables = {};
  tables.forward.box[0] = 0x63;
  // 3 generates the field and 0xF6 is its inverse, so x and y stay each other's inverses.
  uint8_t x = 1, y = 1;
  do {
    tables.forward.box[x] =
        y ^ std::rotl(y, 1) ^ std::rotl(y, 2) ^ std::rotl(y, 3) ^ std::rotl(y, 4) ^ 0x63;
    x = Multiply(x, 3);
    y = Multiply(y, 0xF6);
  } while (x != 1);
  for (size_t i = 0; i < 256; ++i) tables.inverse.box[tables.forward.box[i]] = i;
  FillRounds(tables.forward, {2, 1, 1, 3});
  FillRounds(tables.inverse, {14, 9, 13, 11});
  tables.forward.rowShift = 1;
  tables.inverse.rowShift = 3;
  return tables;
}

const Tables& GetTables() {
  static const Tables tables = AesGenTables();
  return tables;
}

uint32_t SubWord(uint32_t word) {
  const auto& box = GetTables().forward.box;
  return Word(box[ByteOf(word, 0)], box[ByteOf(word, 1)], box[ByteOf(word, 2)],
              box[ByteOf(word, 3)]);
}

uint32_t InvMixColumn(uint32_t word) {
  const uint32_t substituted = SubWord(word);  // The round tables undo this.
  uint32_t mixed = 0;
  for (size_t row = 0; row < 4; ++row) {
    mixed ^= GetTables().inverse.round[row][ByteOf(substituted, row)];
  }
  return mixed;
}

// FIPS 197, section 5.2.
void ExpandKey(AesContext& context, ByteView key) {
  auto& words = context.encRoundKeys;
  const size_t keyWords = key.size() / 4;
  for (size_t i = 0; i < keyWords; ++i) words[i] = WordAt(key, i);
  uint8_t roundConstant = 1;
  for (size_t i = keyWords; i < 4u * (context.rounds + 1); ++i) {
    uint32_t word = words[i - 1];
    if (i % keyWords == 0) {
      word = SubWord(std::rotl(word, 8)) ^ Word(roundConstant, 0, 0, 0);
      roundConstant = Multiply(roundConstant, 2);
    } else if (keyWords == 8 && i % keyWords == 4) {
      word = SubWord(word);
    }
    words[i] = words[i - keyWords] ^ word;
  }
}

// The equivalent inverse cipher's schedule: FIPS 197, section 5.3.5.
void InvertSchedule(AesContext& context) {
  for (int round = 0; round <= context.rounds; ++round) {
    const bool outer = round == 0 || round == context.rounds;
    for (int column = 0; column < 4; ++column) {
      const uint32_t word = context.encRoundKeys[4 * (context.rounds - round) + column];
      context.decRoundKeys[4 * round + column] = outer ? word : InvMixColumn(word);
    }
  }
}

State Round(const Direction& direction, const State& state, const uint32_t* roundKey, bool last) {
  State next;
  for (size_t column = 0; column < 4; ++column) {
    next[column] = roundKey[column];
    for (size_t row = 0; row < 4; ++row) {
      const uint8_t byte = ByteOf(state[(column + row * direction.rowShift) % 4], row);
      next[column] ^=
          last ? uint32_t{direction.box[byte]} << (24 - 8 * row) : direction.round[row][byte];
    }
  }
  return next;
}

void Transform(const Direction& direction, const uint32_t* roundKeys, int rounds, Block block) {
  State state;
  for (size_t i = 0; i < 4; ++i) state[i] = WordAt(block, i) ^ roundKeys[i];
  for (int round = 1; round <= rounds; ++round) {
    state = Round(direction, state, roundKeys + 4 * round, round == rounds);
  }
  for (size_t i = 0; i < kAesBlockSize; ++i) block[i] = ByteOf(state[i / 4], i % 4);
}

bool TransformBlocks(ByteView key, MutableByteView data, void (*each)(const AesContext&, Block)) {
  AesContext context;
  if (data.empty() || data.size() % kAesBlockSize != 0 || !AesSetKey(context, key)) return false;
  for (; !data.empty(); data = data.subspan(kAesBlockSize)) {
    each(context, data.first<kAesBlockSize>());
  }
  return true;
}

}  // namespace

bool AesSetKey(AesContext& context, ByteView key) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) return false;
  context.rounds = key.size() / 4 + 6;
  ExpandKey(context, key);
  InvertSchedule(context);
  return true;
}

void AesEncryptBlock(const AesContext& context, Block block) {
  Transform(GetTables().forward, context.encRoundKeys.data(), context.rounds, block);
}

void AesDecryptBlock(const AesContext& context, Block block) {
  Transform(GetTables().inverse, context.decRoundKeys.data(), context.rounds, block);
}

std::optional<Bytes> AesEcbEncrypt(ByteView key, ByteView data) {
  SecureBytes blocks = ToSecureBytes(data);
  blocks.resize((data.size() + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize);
  if (!TransformBlocks(key, blocks, AesEncryptBlock)) return std::nullopt;
  return ToBytes(blocks);
}

std::optional<SecureBytes> AesEcbDecrypt(ByteView key, ByteView data) {
  SecureBytes plain = ToSecureBytes(data);
  if (!TransformBlocks(key, plain, AesDecryptBlock)) return std::nullopt;
  plain.erase(std::ranges::find(plain, 0), plain.end());
  return plain;
}

}  // namespace zorv::desk
