// P-256 in our module, mbed TLS and OpenSSL. Ours must be at least as fast as the faster of the
// two.

#include <mbedtls/ecdh.h>
#include <mbedtls/ecdsa.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include "bench/timing.h"
#include "tokmod/mechanisms/ec/ec_key.h"
#include "tokmod/mechanisms/soft_random.h"

namespace zorv::bench {
namespace {

using namespace tokmod;

// 32 bytes is the length of the P-256 group order, so the signing functions use the digest whole.
const Bytes kDigest(32, 0x5A);

// The contenders live as long as the process, and keep whatever they precompute.

struct Ours {
  void Generate() { Require(EcKeyGenerate(key)); }
  void Sign() { signature = EcdsaSignRS(kDigest, key).value(); }
  void Verify() { Require(EcdsaVerifyRS(kDigest, signature, key)); }
  // The key is agreed with its own public half, which spares a second key pair. The other two
  // contenders do the same.
  void Agree() { Require(EcdhComputeSecret(key, EcKeyGetPublic(key)).has_value()); }

  EcKey key = EcKeyNew(kEcCurveP256).value();
  Bytes signature;
};

// Keeps the signature as the bare numbers r and s, so its signing and verification involve no DER
// encoding. The mbed TLS functions return zero on success, hence the negations.
struct MbedTls {
  MbedTls() {
    mbedtls_ecp_keypair_init(&key);
    for (mbedtls_mpi* number : {&r, &s, &secret}) mbedtls_mpi_init(number);
    Require(!mbedtls_ecp_group_load(&key.grp, MBEDTLS_ECP_DP_SECP256R1));
  }

  void Generate() {
    Require(!mbedtls_ecp_gen_keypair(&key.grp, &key.d, &key.Q, SoftRandomForMbedtls, nullptr));
  }
  void Sign() {
    // The random source is needed here too, since every ECDSA signature takes a fresh secret
    // number.
    Require(!mbedtls_ecdsa_sign(&key.grp, &r, &s, &key.d, kDigest.data(), kDigest.size(),
                                SoftRandomForMbedtls, nullptr));
  }
  void Verify() {
    Require(!mbedtls_ecdsa_verify(&key.grp, kDigest.data(), kDigest.size(), &key.Q, &r, &s));
  }
  void Agree() {
    Require(!mbedtls_ecdh_compute_shared(&key.grp, &secret, &key.Q, &key.d, SoftRandomForMbedtls,
                                         nullptr));
  }

  mbedtls_ecp_keypair key;
  mbedtls_mpi r, s, secret;
};

struct OpenSsl {
  void Generate() { Require(EC_KEY_generate_key(key)); }
  void Sign() { Require(ECDSA_sign(0, kDigest.data(), kDigest.size(), signature, &size, key)); }
  void Verify() {
    // The result is compared with 1 because ECDSA_verify returns -1 on an error, which would
    // otherwise count as true.
    Require(ECDSA_verify(0, kDigest.data(), kDigest.size(), signature, size, key) == 1);
  }
  void Agree() {
    uint8_t secret[32];
    Require(ECDH_compute_key(secret, sizeof secret, EC_KEY_get0_public_key(key), key, nullptr) > 0);
  }

  EC_KEY* key = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
  // A DER signature for P-256 takes at most 72 bytes: two numbers of up to 33 bytes with 2 bytes
  // of header each, and 2 for the sequence.
  uint8_t signature[80];
  unsigned size = 0;
};

int Run() {
  Ours ours;
  MbedTls mbedTls;
  OpenSsl openSsl;
  bool allMet = true;
  const auto compare = [&](const char* name, auto operation) {
    const std::vector<double> ms = Race(
        10, {[&] { operation(ours); }, [&] { operation(mbedTls); }, [&] { operation(openSsl); }});
    // Above 1 means that ours is faster: 1.2 ms against 2.0 and 1.5 gives 1.5 / 1.2 = 1.25.
    const double speed = std::min(ms[1], ms[2]) / ms[0];
    std::printf("%-16s %8.2f %9.2f %8.2f %13.2f  %s\n", name, ms[0], ms[1], ms[2], speed,
                speed >= 1 ? "ok" : "TOO SLOW");
    // One slow operation settles the exit code, but the remaining ones are still measured and
    // printed.
    allMet &= speed >= 1;
  };
  std::puts("P-256, ms            ours  mbed TLS  OpenSSL  faster / ours");
  // The order matters: generation leaves each contender the key pair that the other three
  // operations use, and signing leaves the signature that verification checks.
  compare("key generation", [](auto& contender) { contender.Generate(); });
  compare("signing", [](auto& contender) { contender.Sign(); });
  compare("verification", [](auto& contender) { contender.Verify(); });
  compare("ECDH", [](auto& contender) { contender.Agree(); });
  return allMet ? 0 : 1;
}

}  // namespace
}  // namespace zorv::bench

int main() { return zorv::bench::Run(); }
