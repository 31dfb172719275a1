/*
 * Has the card make ECDSA signatures with a private key that it holds. OnInit must succeed first,
 * since it sets the key and the size that OnExecute uses.
 */
#include "tokmod/mechanisms/ecdsa/ecdsa_card.h"

#include "tokmod/core/objects/ec_params.h"
#include "tokmod/mechanisms/key_attributes.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kMaxDigestSize = 32;

}  // namespace

CK_RV ECCPrvHard::OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) {
  // Comes before every check, so that data from an unfinished operation cannot enter the next
  // signature.
  message_.Clear();
  RETURN_IF_FAILED(RequirePrivateKey(key, CKK_EC, /*onToken=*/true));
  Bytes params;
  RETURN_IF_FAILED(GetAttributeBytes(*key, CKA_EC_PARAMS, params));
  // 256 bits give 32 bytes and a signature of 64. A result of zero is refused as an unusable
  // curve.
  keySize_ = CurveBits(params) / 8;
  if (keySize_ == 0) return CKR_ARGUMENTS_BAD;
  key_ = key;
  return mechanism.mechanism == mechanism_ ? CKR_OK : CKR_MECHANISM_INVALID;
}

CK_RV ECCPrvHard::OnExecute(ByteView in, OutputBuffer out) {
  return out.Fill(2 * keySize_, [&](MutableByteView signature) {
    FileId id = 0;
    RETURN_IF_FAILED(GetKeyFileId(*key_, id));
    return message_.Finish(in, signature, [&](ByteView data, SecureBytes& answer) {
      return token_.EccSign(id, mechanism_, data, answer);
    });
  });
}

CK_RV ECCECDSAPrvHardSign::OnExecute(ByteView digest, OutputBuffer out) {
  return digest.size() > kMaxDigestSize ? CKR_DATA_LEN_RANGE : ECCPrvHard::OnExecute(digest, out);
}

CK_RV ECCECDSASHA1PrvHardSign::OnUpdate(ByteView in, OutputBuffer) {
  // Only gathers data; OnFinal signs it by calling OnExecute with empty input.
  message_.Add(in);
  return CKR_OK;
}

}  // namespace zorv::tokmod
