#pragma once

#include "include/cryptoki.h"

// The vendor's additions to PKCS#11.

// CK_ULONG: the card file of an RSA or EC key, or 0x500 plus the card slot of a secret key. Zero
// or absent for a key that lives only in software.
inline constexpr CK_ATTRIBUTE_TYPE CKA_KEY_FID = 0x80000100;
// The name of the key container that holds the object. It is answered, never stored.
inline constexpr CK_ATTRIBUTE_TYPE CKA_CONTAINER_NAME = 0x80515A54;
// Bytes that applications may keep with a certificate.
inline constexpr CK_ATTRIBUTE_TYPE CKA_CERTIFICATE_VENDOR_DATA = 0x80515A56;

inline constexpr CK_KEY_TYPE CKK_SSF33 = 0x80000021;
inline constexpr CK_KEY_TYPE CKK_SCB2 = 0x80000028;

// Writes the material of an existing key object into the card.
inline constexpr CK_MECHANISM_TYPE CKM_IMPORT_KEY = 0x80000001;
