/*
 * Reads what a token shows through PKCS#11, the minidriver and CryptoAPI into a TokenView, and
 * compares such views. ReadToken records each object's attributes as text, has the private keys
 * sign, and collects what fails or disagrees in the view's problems, so that one bad key does not
 * end the reading. Matches holds a view against a reference, strictly or loosely, and Difference
 * puts into words what changed between two. Figures and Debris do the same for the room that the
 * card has left.
 */
#include "tests/interruption/token_view.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "base/hex.h"
#include "tests/interruption/operation.h"
#include "tests/support/crypto_api.h"
#include "tests/support/minidriver_host.h"

namespace zorv::test {
namespace {

// These follow from how an object was asked for, so two runs of one operation agree on them, and a
// loose comparison can still demand them.
constexpr CK_ATTRIBUTE_TYPE kShapeAttributes[] = {
    CKA_CLASS,   CKA_KEY_TYPE,    CKA_CERTIFICATE_TYPE, CKA_LABEL,     CKA_TOKEN,
    CKA_PRIVATE, CKA_APPLICATION, CKA_MODULUS_BITS,     CKA_EC_PARAMS, CKA_SIGN,
    CKA_VERIFY,  CKA_DECRYPT,     CKA_ENCRYPT};
// These can differ between two runs that succeed alike, such as the modulus of a newly generated
// key. A loose comparison demands them only of objects that the operation left alone.
constexpr CK_ATTRIBUTE_TYPE kContentAttributes[] = {
    CKA_ID,        CKA_VALUE,          CKA_MODULUS, CKA_PUBLIC_EXPONENT,
    CKA_EC_POINT,  CKA_SUBJECT,        CKA_ISSUER,  CKA_SERIAL_NUMBER,
    CKA_OBJECT_ID, CKA_CONTAINER_NAME, CKA_KEY_FID, CKA_MODIFIABLE};

// The name takes the first 80 bytes of a record, the flags are at 80, and the two key sizes are
// little-endian 16-bit numbers at 82 and 84.
constexpr size_t kMapRecordSize = 86, kMapNameSize = 80, kMapFlags = 80, kMapSignatureBits = 82,
                 kMapExchangeBits = 84;
constexpr uint8_t kValidContainer = 1;

// The size of the key in a public key blob: an RSA blob's bit length, or a P-256 point's.
std::optional<unsigned> BlobBits(ByteView blob) {
  constexpr uint32_t kRsa = 0x31415352, kEcdsaP256 = 0x31534345;  // "RSA1", "ECS1"
  ByteReader in(blob);
  uint32_t first = 0, magic = 0, size = 0;
  // The first word tells the two forms apart: an elliptic curve blob starts with its magic, while
  // an RSA blob has eight bytes of header before it. A blob that is too short or of another kind
  // gives no size.
  if (!in.Le32(first)) return std::nullopt;
  // This size counts the bytes of one coordinate, so 32 means 256 bits; the RSA size below is in
  // bits already.
  if (first == kEcdsaP256) return in.Le32(size) ? std::optional(8 * size) : std::nullopt;
  // A BLOBHEADER, then RSAPUBKEY.
  if (!in.Skip(4) || !in.Le32(magic) || magic != kRsa || !in.Le32(size)) return std::nullopt;
  return size;
}

// The index file names the card's files in records of 30 bytes, each starting with the file id
// (little-endian), which is 0 in a free record.
constexpr uint16_t kIndexFile = 0x6F01;
constexpr size_t kIndexRecordSize = 30;

size_t FreeRecords(const SimulatedCard& card) {
  const Bytes index = card.ReadFile(kIndexFile);
  size_t free = 0;
  // Only complete records count. In 60 bytes whose records start with 00 00 and 01 6F, one is
  // free.
  for (size_t record = 0; record + kIndexRecordSize <= index.size(); record += kIndexRecordSize)
    free += index[record] == 0 && index[record + 1] == 0;
  return free;
}

// "type=value;", nothing for an attribute that the object does not have or keeps secret, and
// "type!result;" when reading it failed otherwise.
std::string Attribute(const TokenSession& session, CK_OBJECT_HANDLE object,
                      CK_ATTRIBUTE_TYPE type) {
  // With a null pointer the first call only reports the length; the second fills a buffer of that
  // size. An error from either ends up in result.
  CK_ATTRIBUTE entry{type, nullptr, 0};
  CK_RV result = P11().C_GetAttributeValue(session, object, &entry, 1);
  Bytes value;
  if (result == CKR_OK) {
    value.resize(entry.ulValueLen);
    entry.pValue = value.data();
    result = P11().C_GetAttributeValue(session, object, &entry, 1);
  }
  // The cast fixes the type at four bytes, so the text does not depend on the width of
  // CK_ATTRIBUTE_TYPE.
  const std::string name = BytesToHex(BytesOf(static_cast<uint32_t>(type)));
  if (result == CKR_ATTRIBUTE_TYPE_INVALID || result == CKR_ATTRIBUTE_SENSITIVE) return {};
  if (result != CKR_OK) return name + "!" + Pkcs11Outcome(result).Text() + ";";
  return name + "=" + BytesToHex(value) + ";";
}

// The keys are the hex of each class's bytes as they lie in memory, the form in which the token
// returns CKA_CLASS, so nothing has to be decoded. A class that could not be read comes as an
// empty string and gets the fallback name.
std::string ClassName(const std::string& classValue) {
  static const std::map<std::string, std::string> names = {
      {BytesToHex(BytesOf(CK_ULONG{CKO_DATA})), "data"},
      {BytesToHex(BytesOf(CK_ULONG{CKO_CERTIFICATE})), "certificate"},
      {BytesToHex(BytesOf(CK_ULONG{CKO_PUBLIC_KEY})), "public key"},
      {BytesToHex(BytesOf(CK_ULONG{CKO_PRIVATE_KEY})), "private key"},
      {BytesToHex(BytesOf(CK_ULONG{CKO_SECRET_KEY})), "secret key"}};
  const auto name = names.find(classValue);
  return name == names.end() ? "object of class " + classValue : name->second;
}

// Takes an attribute that cannot be read for an empty one, so that a single refusal does not end
// the reading of the token.
Bytes Value(const TokenSession& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  try {
    return session.Get(object, type);
  } catch (const std::runtime_error&) {
    return {};
  }
}

std::string Name(const TokenSession& session, CK_OBJECT_HANDLE object) {
  return ObjectName(Value(session, object, CKA_CLASS), Value(session, object, CKA_LABEL));
}

// Signs a digest with a private key; the failure, if any.
std::optional<std::string> SignWith(const TokenSession& session, CK_OBJECT_HANDLE key) {
  const Bytes keyType = Value(session, key, CKA_KEY_TYPE);
  const bool ec = keyType == ToBytes(BytesOf(CK_ULONG{CKK_EC}));
  // CKM_ECDSA takes the 32 bytes as a finished digest, while the RSA mechanism hashes them first,
  // so the same data suits both. A key whose type cannot be read is tried as RSA.
  CK_MECHANISM mechanism{ec ? CKM_ECDSA : CKM_SHA256_RSA_PKCS};
  const Bytes data(32, 0x5A);
  CK_RV result = P11().C_SignInit(session, &mechanism, key);
  if (result == CKR_OK) {
    Bytes signature(512);
    CK_ULONG size = signature.size();
    result = P11().C_Sign(session, In(data), data.size(), signature.data(), &size);
  }
  if (result == CKR_OK) return std::nullopt;
  return Pkcs11Outcome(result).Text();
}

// Returns the raw map, and on the way checks each key size it states against the public key that
// the minidriver hands out for that container.
Bytes ContainerMap(const std::wstring& readerName, std::vector<std::string>& problems) {
  MinidriverHost host(readerName);
  if (const DWORD result = host.Acquire(); result != 0) {
    problems.push_back("the minidriver cannot acquire the card: " +
                       Outcome{Outcome::Api::Minidriver, result}.Text());
    return {};
  }
  CardAnswer map = host.ReadFile("mscp", "cmapfile");
  // A failed read is noted without returning; an answer without bytes then simply has no records
  // to check.
  if (map.result != 0) {
    problems.push_back("cmapfile cannot be read: " +
                       Outcome{Outcome::Api::Minidriver, map.result}.Text());
  }
  for (size_t record = 0; record + kMapRecordSize <= map.bytes.size(); record += kMapRecordSize) {
    if (!(map.bytes[record + kMapFlags] & kValidContainer)) continue;
    for (const auto& [keySpec, at] : {std::pair{DWORD(AT_SIGNATURE), kMapSignatureBits},
                                      {DWORD(AT_KEYEXCHANGE), kMapExchangeBits}}) {
      // The low byte comes first: 00 08 gives 0 | 8 << 8, which is 2048.
      const unsigned named = map.bytes[record + at] | map.bytes[record + at + 1] << 8;
      // Zero means that the map names no key of this kind in the container.
      if (named == 0) continue;
      // The container's number is its position in the map: the record at 172 is container 2.
      const auto container = static_cast<BYTE>(record / kMapRecordSize);
      const Bytes blob = host.PublicKeyBlob(container, keySpec).bytes;
      const std::optional<unsigned> held = BlobBits(blob);
      if (!blob.empty() && !held) continue;  // A kind of key that this does not size.
      // An empty optional equals no number, so a key that the map names but the minidriver does
      // not have is reported too, as "none".
      if (held != named) {
        problems.push_back("cmapfile gives container " + std::to_string(container) + "'s key " +
                           std::to_string(keySpec) + " " + std::to_string(named) +
                           " bits, the minidriver's key has " +
                           (held ? std::to_string(*held) : std::string("none")));
      }
    }
  }
  return map.bytes;
}

// The containers that CryptoAPI lists. It lists those of every token, and the judge's reader is the
// only one that holds a card while it reads.
std::vector<std::string> Containers(std::vector<std::string>& problems) {
  // A verification context opens no container, so the listing works whichever containers exist,
  // even with none.
  const Provider provider = Acquire(nullptr, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
  if (!provider) {
    problems.push_back("CryptoAPI gives no context: " +
                       Outcome{Outcome::Api::CryptoApi, GetLastError()}.Text());
    return {};
  }
  std::vector<std::string> names;
  // CRYPT_FIRST starts the listing and 0 continues it; keeping the flag would return the first
  // name for ever.
  for (DWORD flags = CRYPT_FIRST;; flags = 0) {
    char name[300];
    // Each call overwrites size, so it is set afresh in every round, or a short name would leave
    // too little room stated for the next.
    DWORD size = sizeof name;
    if (!CryptGetProvParam(provider.Get(), PP_ENUMCONTAINERS, reinterpret_cast<BYTE*>(name), &size,
                           flags)) {
      // Running out of items is the normal end. After another error the names found so far are
      // still returned, with the problem noted.
      if (GetLastError() != ERROR_NO_MORE_ITEMS) {
        problems.push_back("CryptoAPI does not list the containers: " +
                           Outcome{Outcome::Api::CryptoApi, GetLastError()}.Text());
      }
      break;
    }
    names.emplace_back(name);
  }
  // The set operations and binary searches in Matches and Difference need this order.
  std::ranges::sort(names);
  return names;
}

// The container map with each name reduced to whether it is there.
Bytes WithoutNames(ByteView map) {
  Bytes masked(map.begin(), map.end());
  for (size_t i = 0; i < masked.size(); ++i) {
    // The remainder is the byte's place in its record: byte 90 is at 4 in the second record,
    // within the name. Each nonzero byte becomes 1, so the length of a name still counts but its
    // letters do not; flags and key sizes stay as they are.
    if (i % kMapRecordSize < kMapNameSize) masked[i] = masked[i] != 0;
  }
  return masked;
}

}  // namespace

std::string ObjectName(ByteView classValue, ByteView label) {
  return ClassName(BytesToHex(classValue)) + " '" + std::string(label.begin(), label.end()) + "'";
}

TokenView ReadToken(const TokenSession& session, const std::wstring& readerName) {
  TokenView view;
  CK_SESSION_INFO sessionInfo;
  CK_TOKEN_INFO info;
  Require(P11().C_GetSessionInfo(session, &sessionInfo));
  Require(P11().C_GetTokenInfo(sessionInfo.slotID, &info));
  view.label = FieldText(info.label);
  for (const CK_OBJECT_HANDLE object : session.Find()) {
    ObjectView entry;
    for (const CK_ATTRIBUTE_TYPE type : kShapeAttributes)
      entry.shape += Attribute(session, object, type);
    // Whether a key is in a container is its shape; which container is its content.
    entry.shape += Value(session, object, CKA_CONTAINER_NAME).empty() ? "free;" : "contained;";
    // As whole begins with the shape, two objects that agree in whole agree in shape too.
    entry.whole = entry.shape;
    for (const CK_ATTRIBUTE_TYPE type : kContentAttributes)
      entry.whole += Attribute(session, object, type);
    std::string name = Name(session, object);
    // Objects are filed by class and label, so a second one alike would be lost without a number:
    // it becomes "certificate 'copy' #2", the next one "#3", in the order in which the token lists
    // them.
    for (int copy = 2; view.objects.contains(name); ++copy)
      name = Name(session, object) + " #" + std::to_string(copy);
    if (Value(session, object, CKA_CLASS) == ToBytes(BytesOf(CK_ULONG{CKO_PRIVATE_KEY}))) {
      // A private key can show all its attributes and still be unusable, which only a signature
      // brings out.
      if (const auto failure = SignWith(session, object))
        view.problems.push_back(name + " does not sign: " + *failure);
    }
    view.objects.emplace(std::move(name), std::move(entry));
  }
  view.containerMap = ContainerMap(readerName, view.problems);
  view.containers = Containers(view.problems);
  return view;
}

// Here base is the state that both runs started from. A strict match wants everything equal; a
// loose one allows for values that come out differently each time, but not for changes to what the
// operation should have left alone.
bool Matches(const TokenView& view, const TokenView& reference, const TokenView& base,
             bool loosely) {
  // With equal counts, finding each of the reference's names in the view also proves that the view
  // has no others.
  if (view.label != reference.label || view.objects.size() != reference.objects.size())
    return false;
  for (const auto& [name, object] : reference.objects) {
    const auto found = view.objects.find(name);
    if (found == view.objects.end()) return false;
    const auto old = base.objects.find(name);
    // An object that is the same in base and reference was not touched by the operation, so it
    // must be identical in the view even when matching loosely. A newly generated key is not in
    // base and is compared by shape.
    const bool shared = old != base.objects.end() && old->second.whole == object.whole;
    // The condition of the choice is the whole of "loosely && !shared".
    if (loosely && !shared ? found->second.shape != object.shape
                           : found->second.whole != object.whole) {
      return false;
    }
  }
  if (!loosely) {
    return view.containerMap == reference.containerMap && view.containers == reference.containers;
  }
  // Containers that the reference kept from base must be in the view by name; for new ones only
  // the number counts. With base {a, b} and reference {b, c}, a view with {b, d} passes and one
  // with {c, d} does not.
  std::vector<std::string> kept;
  std::ranges::set_intersection(reference.containers, base.containers, std::back_inserter(kept));
  return WithoutNames(view.containerMap) == WithoutNames(reference.containerMap) &&
         view.containers.size() == reference.containers.size() &&
         std::ranges::includes(view.containers, kept);
}

std::string Difference(const TokenView& from, const TokenView& to) {
  std::string text;
  if (from.label != to.label) text += " label '" + from.label + "'->'" + to.label + "'";
  // This pass finds what is gone (-) and what changed (~), so the one after it has only additions
  // (+) to look for.
  for (const auto& [name, object] : from.objects) {
    const auto found = to.objects.find(name);
    if (found == to.objects.end()) {
      text += " -" + name;
    } else if (found->second.whole != object.whole) {
      text += " ~" + name;
    }
  }
  for (const auto& [name, object] : to.objects) {
    if (!from.objects.contains(name)) text += " +" + name;
  }
  for (const std::string& name : from.containers) {
    if (!std::ranges::binary_search(to.containers, name)) text += " -container '" + name + "'";
  }
  for (const std::string& name : to.containers) {
    if (!std::ranges::binary_search(from.containers, name)) text += " +container '" + name + "'";
  }
  // The two sizes can be the same, as in "172->172 bytes", when only the content differs.
  if (from.containerMap != to.containerMap) {
    text += " cmapfile " + std::to_string(from.containerMap.size()) + "->" +
            std::to_string(to.containerMap.size()) + " bytes";
  }
  // Each part starts with a blank, and the first is cut off. The test for empty text is needed
  // because substr(1) throws on an empty string.
  return text.empty() ? text : text.substr(1);
}

CardFigures Figures(const SimulatedCard& card) {
  std::vector<uint16_t> files = card.FileIds();
  // Debris searches these ids with a binary search.
  std::ranges::sort(files);
  return {card.FreeMemory(), std::move(files), FreeRecords(card)};
}

std::string Debris(const CardFigures& figures, const CardFigures& reference) {
  // Using less than the reference is no debris. Files are compared by number, so a different id
  // alone is not reported either.
  if (figures.freeMemory >= reference.freeMemory &&
      figures.files.size() <= reference.files.size() &&
      figures.freeRecords >= reference.freeRecords) {
    return {};
  }
  // Ids that the reference lacks, written high byte first, so that 0x6F01 reads in that order.
  std::string extra;
  for (const uint16_t id : figures.files) {
    if (!std::ranges::binary_search(reference.files, id))
      extra += " " + BytesToHex(Bytes{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)});
  }
  // The minimum keeps the unsigned subtraction from wrapping: 5 against 3 gives 2, and 3 against 5
  // gives 0.
  const auto more = [](size_t used, size_t reference) {
    return std::to_string(used - std::min(used, reference));
  };
  // Less free room means more used, so for memory and index records the arguments change places:
  // 5000 bytes free in the reference and 4800 now make 200 bytes more.
  return more(reference.freeMemory, figures.freeMemory) + " bytes, " +
         more(figures.files.size(), reference.files.size()) + " files and " +
         more(reference.freeRecords, figures.freeRecords) +
         " index records more than an uninterrupted run" +
         (extra.empty() ? "" : " (new ids" + extra + ")");
}

}  // namespace zorv::test
