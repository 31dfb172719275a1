/*
 * Ties mbed TLS's RSA context to its init and free calls, and maps key attributes to the context's
 * numbers, so that a key can be copied by looping over a table.
 */
#pragma once

#include <mbedtls/rsa.h>

#include "include/cryptoki.h"
#include "tokmod/mechanisms/mbedtls_context.h"

namespace zorv::tokmod {

// Gives the init function the one-argument form that MbedtlsContext calls.
inline void InitRsaContext(mbedtls_rsa_context* context) {
  mbedtls_rsa_init(context, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE);
}

using RsaContext = MbedtlsContext<mbedtls_rsa_context, InitRsaContext, mbedtls_rsa_free>;

// An attribute of a key object and its place in the context.
struct RsaComponent {
  CK_ATTRIBUTE_TYPE attribute;
  // A pointer to member, used as `context.*number` on whichever context is at hand.
  mbedtls_mpi mbedtls_rsa_context::*number;
};

inline constexpr RsaComponent kRsaModulus{CKA_MODULUS, &mbedtls_rsa_context::N};
inline constexpr RsaComponent kRsaPublicExponent{CKA_PUBLIC_EXPONENT, &mbedtls_rsa_context::E};
inline constexpr RsaComponent kRsaPrivateComponents[] = {
    {CKA_PRIVATE_EXPONENT, &mbedtls_rsa_context::D}, {CKA_PRIME_1, &mbedtls_rsa_context::P},
    {CKA_PRIME_2, &mbedtls_rsa_context::Q},          {CKA_EXPONENT_1, &mbedtls_rsa_context::DP},
    {CKA_EXPONENT_2, &mbedtls_rsa_context::DQ},      {CKA_COEFFICIENT, &mbedtls_rsa_context::QP}};

}  // namespace zorv::tokmod
