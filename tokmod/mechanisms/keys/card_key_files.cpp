#include "tokmod/mechanisms/keys/card_key_files.h"

namespace zorv::tokmod {

CardKeyFiles::~CardKeyFiles() {
  if (!mustDelete_) return;
  for (const FileId id : {public_.id, private_.id}) {
    // The first failure is the one to report. A file that stays is replaced by the id's next key.
    if (id != 0) static_cast<void>(token_.DeleteFile(id));
  }
}

CK_RV CardKeyFiles::CreateForRsa(size_t bits) {
  RETURN_IF_FAILED(Allocate(CKK_RSA));
  return CardResult(token_.CreateRsaKeyFiles(public_.id, private_.id, bits));
}

CK_RV CardKeyFiles::CreateForEc() {
  RETURN_IF_FAILED(Allocate(CKK_EC));
  return CardResult(token_.CreateEccKeyFiles(public_.id, private_.id, kCardCurveBits));
}

void CardKeyFiles::Commit() {
  for (const File& file : {public_, private_}) {
    if (file.key) file.key->SetAttributeULong(CKA_KEY_FID, file.id);
  }
  mustDelete_ = false;
}

CK_RV CardKeyFiles::Allocate(CK_KEY_TYPE keyType) {
  if (public_.key) RETURN_IF_FAILED(token_.AllocKeyFID(CKO_PUBLIC_KEY, keyType, public_.id));
  if (private_.key) RETURN_IF_FAILED(token_.AllocKeyFID(CKO_PRIVATE_KEY, keyType, private_.id));
  mustDelete_ = true;
  return CKR_OK;
}

CK_RV WriteToKeySlot(IToken& token, IObj& key, ByteView value) {
  FileId slot = 0;
  RETURN_IF_FAILED(token.AllocKeyFID(CKO_SECRET_KEY, KeyTypeOf(key), slot));
  RETURN_IF_FAILED(CardResult(token.WriteSecretKey(slot, value)));
  key.SetAttributeULong(CKA_KEY_FID, slot);
  return CKR_OK;
}

}  // namespace zorv::tokmod
