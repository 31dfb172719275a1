#include "tokmod/core/base/vendor.h"
#include "tokmod/providers/csp/key_record.h"

namespace zorv::tokmod {
namespace {

// Rows whose algorithm no mechanism implements stay, and fail when they are used.
constexpr SymmetricAlgorithm kSymmetricAlgorithms[] = {
    {CALG_DES, CKK_DES, 8, 8, CKM_DES_KEY_GEN, 64, 8, CKM_DES_ECB, CKM_DES_CBC, CKM_DES_CBC_PAD},
    {CALG_RC2, CKK_RC2, 5, 5, CKM_RC2_KEY_GEN, 64, 8, CKM_RC2_ECB, CKM_RC2_CBC, CKM_RC2_CBC_PAD},
    {CALG_3DES, CKK_DES3, 24, 24, CKM_DES3_KEY_GEN, 64, 8, CKM_DES3_ECB, CKM_DES3_CBC,
     CKM_DES3_CBC_PAD},
    {0x6605, 0x1A, 16, 16, 0x340, 64, 16, 0x341, 0x342, 0x345},
    {CALG_AES_128, CKK_AES, 16, 16, CKM_AES_KEY_GEN, 128, 16, CKM_AES_ECB, CKM_AES_CBC,
     CKM_AES_CBC_PAD},
    {CALG_AES_192, CKK_AES, 24, 24, CKM_AES_KEY_GEN, 128, 16, CKM_AES_ECB, CKM_AES_CBC,
     CKM_AES_CBC_PAD},
    {CALG_AES_256, CKK_AES, 32, 32, CKM_AES_KEY_GEN, 128, 16, CKM_AES_ECB, CKM_AES_CBC,
     CKM_AES_CBC_PAD},
    {0x6621, CKK_SSF33, 16, 16, 0x80000021, 128, 16, 0x80000024, 0x80000023, 0x80000025},
    {0x6628, CKK_SCB2, 32, 32, 0x80000029, 128, 16, 0x8000002B, 0x8000002A, 0x8000002C},
    {CALG_RC4, CKK_RC4, 5, 16, CKM_RC4_KEY_GEN, 0, 0, CKM_RC4, CKM_RC4, CKM_RC4},
};

}  // namespace

const SymmetricAlgorithm* FindSymmetric(ALG_ID id) {
  for (const auto& row : kSymmetricAlgorithms) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

const SymmetricAlgorithm* FindSymmetricByKeyType(CK_KEY_TYPE keyType) {
  for (const auto& row : kSymmetricAlgorithms) {
    if (row.keyType == keyType) return &row;
  }
  return nullptr;
}

ALG_ID AlgIdOfKey(CK_KEY_TYPE keyType, size_t valueLength) {
  if (keyType == CKK_AES) {
    for (ALG_ID id : {CALG_AES_128, CALG_AES_192, CALG_AES_256}) {
      if (FindSymmetric(id)->generatedBytes == valueLength) return id;
    }
    return 0;
  }
  const SymmetricAlgorithm* row = FindSymmetricByKeyType(keyType);
  return row && keyType != CKK_SCB2 ? row->id : 0;
}

}  // namespace zorv::tokmod
