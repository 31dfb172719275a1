/* The PKCS#11 types and constants, packed as Windows modules pack them. */
#pragma once

/* Applications load the library at run time, so the prototypes must not ask for an import library.
 */
#define CRYPTOKI_EXPORTS
#include <p11-kit/pkcs11.h>

/* That header leaves these behind as macros. */
#undef aad_len
#undef aad_ptr
#undef counter_bits
#undef data_params
#undef hash_alg
#undef iv_bits
#undef iv_len
#undef iv_ptr
#undef public_data
#undef public_data_len
#undef s_len
#undef shared_data
#undef shared_data_len
#undef source_data
#undef source_data_len
#undef string_data
#undef string_data_len
#undef tag_bits
