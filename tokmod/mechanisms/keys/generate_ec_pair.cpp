#include "tokmod/mechanisms/keys/generate_ec_pair.h"

#include "tokmod/core/objects/ec_params.h"
#include "tokmod/mechanisms/ecdsa/ecdsa_soft.h"
#include "tokmod/mechanisms/keys/card_key_files.h"

namespace zorv::tokmod {
namespace {

CK_RV ReadCardPoint(IToken& token, FileId id, Bytes& point) {
  Bytes x, y;
  RETURN_IF_FAILED(CardResult(token.ReadEccPublicKey(id, x, y)));
  for (const ByteView coordinate : {StripLeadingZeros(x), StripLeadingZeros(y)}) {
    if (coordinate.empty() || coordinate.size() > kCardCoordinateSize) return CKR_DEVICE_ERROR;
    Append(point, PadLeft(coordinate, kCardCoordinateSize));
  }
  return CKR_OK;
}

}  // namespace

CK_RV GenerateKeyPairECCSoft::OnExecute(ByteView, OutputBuffer) {
  int tokenKeys = 0;
  RETURN_IF_FAILED(CountTokenKeys(tokenKeys));
  if (tokenKeys == 2) return CKR_ARGUMENTS_BAD;
  std::optional<EcKey> key;
  RETURN_IF_FAILED(NewKeyOnCurveOf(*publicKey_, key));
  if (!EcKeyGenerate(*key)) return CKR_GENERAL_ERROR;
  privateKey_->SetAttribute(CKA_VALUE, StripLeadingZeros(EcKeyGetPrivate(*key)));
  publicKey_->SetAttribute(CKA_EC_POINT, EcKeyGetPublic(*key));
  return CKR_OK;
}

CK_RV GenerateKeyPairECCHard::OnExecute(ByteView, OutputBuffer) {
  int tokenKeys = 0;
  RETURN_IF_FAILED(CountTokenKeys(tokenKeys));
  if (tokenKeys == 0) return CKR_ARGUMENTS_BAD;
  Bytes params;
  RETURN_IF_FAILED(GetAttributeBytes(*publicKey_, CKA_EC_PARAMS, params));
  if (CurveBits(params) != kCardCurveBits) return CKR_ARGUMENTS_BAD;

  CardKeyFiles files(token_, publicKey_.get(), privateKey_.get());
  RETURN_IF_FAILED(files.CreateForEc());
  RETURN_IF_FAILED(
      CardResult(token_.GenerateEccKeyPair(files.PublicId(), files.PrivateId(), kCardCurveBits)));
  Bytes point;
  RETURN_IF_FAILED(ReadCardPoint(token_, files.PublicId(), point));
  SetOnBoth(CKA_EC_POINT, point);
  files.Commit();
  return CKR_OK;
}

}  // namespace zorv::tokmod
