// The PKCS#11 interface through the built library, against the simulated card. Every figure is
// printed beside its reference, measured in the same run.

#include <mbedtls/aes.h>
#include <mbedtls/md5.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha256.h>
#include <mbedtls/sha512.h>

#include "bench/server_requests.h"
#include "bench/timing.h"
#include "tests/support/token_fixture.h"
#include "tokmod/mechanisms/soft_random.h"

namespace zorv::bench {
namespace {

using namespace client;
using test::TestToken;

const Bytes kMessage(64, 0x4D);
// The length is a multiple of 16, as CBC without padding requires: 1 << 20 bytes are 65,536 AES
// blocks.
const Bytes kMebibyte(1 << 20, 0x17);

// Prints one line for each figure and remembers whether a limit was missed. Only AtMost can change
// the verdict, and nothing changes it back, so one miss makes the exit code 1 while the later
// figures are still measured.
class Report {
 public:
  // A figure that must not exceed its limit.
  void AtMost(const char* name, double ours, double reference, const char* unit, double limit) {
    // Equality passes, which lets an exact command count serve as its own limit.
    const bool met = ours <= limit;
    std::printf("%-62s %10.3f %10.3f %-4s  limit %8.3f  %s\n", name, ours, reference, unit, limit,
                met ? "ok" : "SHORT");
    allMet_ &= met;
  }

  // A figure that is only shown.
  void Shows(const char* name, double ours, double reference, const char* unit) {
    std::printf("%-62s %10.3f %10.3f %-4s\n", name, ours, reference, unit);
  }

  // A figure that is reported for comparison between versions, and has no reference.
  void Measured(const char* name, double ours, const char* unit) {
    std::printf("%-62s %10.3f %10s %-4s\n", name, ours, "-", unit);
  }

  int ExitCode() const { return allMet_ ? 0 : 1; }

 private:
  bool allMet_ = true;
};

// Card commands that `work` sends.
size_t CommandsOf(const TestToken& token, const std::function<void()>& work) {
  // Clearing the log first leaves only the commands of this one run. What is cached beforehand
  // therefore affects the count, and callers have to warm up themselves.
  token.card().ClearLog();
  work();
  return token.card().Log().size();
}

// The bytes that the process's heaps hand out at this moment.
size_t HeapInUse() {
  // The 16 spare slots leave room for heaps created between the two calls; the count from the
  // second call then trims the list.
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
  heaps.resize(GetProcessHeaps(heaps.size(), heaps.data()));
  size_t busy = 0;
  for (const HANDLE heap : heaps) {
    // The lock keeps other threads from changing the heap during the walk. A heap that cannot be
    // locked is left out of the sum.
    if (!HeapLock(heap)) continue;
    // The zeroed entry tells HeapWalk to start at the beginning of the heap.
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
      // The walk also yields free and uncommitted ranges, so only blocks in use are added, by
      // their data size without the heap's overhead.
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
    }
    HeapUnlock(heap);
  }
  return busy;
}

void LogIn(const TokenSession& session) {
  // In PKCS#11 the login is shared by all sessions of the application on a token, and a second
  // C_Login fails. The check lets this be called while another session is already logged in.
  if (session.State() != CKS_RW_USER_FUNCTIONS) client::Require(session.Login());
}

// An RSA-1024 pair on the token, whose private key signs on the card.
KeyPair RsaSigningPair(const TokenSession& session) {
  return session.GenerateKeyPair(
      CKM_RSA_PKCS_KEY_PAIR_GEN,
      Attributes().True({CKA_TOKEN, CKA_VERIFY}).ULong(CKA_MODULUS_BITS, 1024),
      Attributes().True({CKA_TOKEN, CKA_SIGN}));
}

// Counts the card commands of single operations after a warm-up. The table rows run in order on
// one session and share its login, keys and caches.
void CardCommands(Report& report, const TestToken& token) {
  const TokenSession session(token.slot());
  LogIn(session);
  const KeyPair rsa = RsaSigningPair(session);
  const KeyPair ec = session.GenerateKeyPair(
      CKM_EC_KEY_PAIR_GEN, Attributes().True({CKA_TOKEN, CKA_VERIFY}).Value(CKA_EC_PARAMS, kP256),
      Attributes().True({CKA_TOKEN, CKA_SIGN}));
  const Bytes digest(32, 0x33);
  const auto sign = [&](CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, ByteView data) {
    // The closure outlives this call, so it copies the handle and the view. The view still points
    // at the caller's bytes, and digest and kMessage stay alive until the table has run.
    return [&session, mechanism, key, data] { session.Sign({mechanism}, key, data); };
  };
  // Once, so that what can be cached is.
  for (const auto& warm : {sign(CKM_RSA_PKCS, rsa.privateKey, digest),
                           sign(CKM_SHA256_RSA_PKCS, rsa.privateKey, kMessage),
                           sign(CKM_ECDSA, ec.privateKey, digest)})
    warm();
  // The search and the attribute read fill the caches that the last two rows of the table count
  // on; both must then cost no command at all.
  session.Find();
  session.Get(rsa.publicKey, CKA_MODULUS);
  client::Require(P11().C_Logout(session));
  client::Require(session.Login());

  const struct {
    const char* name;
    std::function<void()> work;
    size_t reference;
  } operations[] = {
      {"commands: C_Login, token information cached",
       [&] {
         // C_Login needs a user who is logged out. The row leaves the user logged in again, as the
         // signing rows after it require, and any commands of the logout are counted with it.
         client::Require(P11().C_Logout(session));
         client::Require(session.Login());
       },
       2},
      {"commands: raw RSA signature", sign(CKM_RSA_PKCS, rsa.privateKey, digest), 2},
      {"commands: RSA signature hashed on the card",
       sign(CKM_SHA256_RSA_PKCS, rsa.privateKey, kMessage), 3},
      {"commands: ECDSA signature", sign(CKM_ECDSA, ec.privateKey, digest), 2},
      {"commands: a search, once cached", [&] { session.Find(Attributes(CKO_PUBLIC_KEY)); }, 0},
      {"commands: an attribute read, once cached", [&] { session.Get(rsa.publicKey, CKA_MODULUS); },
       0},
  };
  // The reference is also the limit, so a single additional command is a miss.
  for (const auto& [name, work, reference] : operations)
    report.AtMost(name, CommandsOf(token, work), reference, "cmds", reference);
}

// What a write costs in card commands; making it safe against a pulled token may cost more.
void WriteCommands(Report& report, const TestToken& token) {
  const TokenSession session(token.slot());
  LogIn(session);
  // Creating the object stays outside the counted work, so the figure covers the rewriting alone.
  const CK_OBJECT_HANDLE data = session.Create(Attributes(CKO_DATA)
                                                   .True({CKA_TOKEN})
                                                   .Text(CKA_LABEL, "rewritten")
                                                   .Value(CKA_VALUE, Bytes(3000, 0x01)));
  // The new value has the length of the old one but differs in every byte, so the change cannot be
  // skipped as having no effect.
  const Bytes value(3000, 0x02);
  report.Measured("commands: a 3000-byte data object rewritten",
                  CommandsOf(token,
                             [&] {
                               CK_ATTRIBUTE entry{CKA_VALUE, In(value), value.size()};
                               client::Require(P11().C_SetAttributeValue(session, data, &entry, 1));
                             }),
                  "cmds");
  report.Measured(
      "commands: an RSA-2048 key pair generated",
      CommandsOf(token,
                 [&] {
                   session.GenerateKeyPair(
                       CKM_RSA_PKCS_KEY_PAIR_GEN,
                       Attributes().True({CKA_TOKEN, CKA_VERIFY}).ULong(CKA_MODULUS_BITS, 2048),
                       Attributes().True({CKA_TOKEN, CKA_PRIVATE, CKA_SIGN}));
                 }),
      "cmds");
}

// An RSA-2048 pair made in software, with its numbers exported as big-endian bytes. RsaSigning
// loads the same key into the module through attributes and into mbed TLS through an import, so
// that both sign with equal numbers.
struct RsaKey {
  RsaKey() {
    mbedtls_rsa_init(&context, MBEDTLS_RSA_PKCS_V15, 0);
    Require(!mbedtls_rsa_gen_key(&context, tokmod::SoftRandomForMbedtls, nullptr, 2048, 65537));
    for (auto [number, bytes] : {std::pair{&context.N, &n},
                                 {&context.P, &p},
                                 {&context.Q, &q},
                                 {&context.D, &d},
                                 {&context.E, &e},
                                 {&context.DP, &dp},
                                 {&context.DQ, &dq},
                                 {&context.QP, &qp}}) {
      // mbedtls_mpi_size leaves out leading zeros, so a buffer is just as long as its number: the
      // exponent 65537 takes 3 bytes, 01 00 01.
      bytes->resize(mbedtls_mpi_size(number));
      Require(!mbedtls_mpi_write_binary(number, bytes->data(), bytes->size()));
    }
  }
  // The context owns heap memory that a member-wise copy would share and free twice, so an RsaKey
  // has to stay where it was made.
  ~RsaKey() { mbedtls_rsa_free(&context); }

  mbedtls_rsa_context context;
  Bytes n, p, q, d, e, dp, dq, qp;
};

CK_OBJECT_HANDLE SessionAesKey(const TokenSession& session, ByteView value) {
  // CKA_TOKEN is left out and is false by default in PKCS#11, which makes this a session object:
  // it goes away with the session, and callers need not delete it.
  return session.Create(Attributes(CKO_SECRET_KEY)
                            .ULong(CKA_KEY_TYPE, CKK_AES)
                            .True({CKA_ENCRYPT})
                            .Value(CKA_VALUE, value));
}

// What a call asks of the system: Wine server requests, each a system call on Windows, and PC/SC
// calls on the card, each a round trip to the smart-card service. The reference is the least that
// the locks and the card transaction which the call must take allow; the limit, what a call that
// takes nothing else was measured at.
void SystemRequests(Report& report, const TestToken& token) {
  // Without a trace the function returns before any limit is tested, so the exit code does not
  // depend on it.
  auto requests = ServerRequests::FromEnvironment();
  if (!requests) {
    std::puts("requests: not counted, since the Wine server writes no trace (see ./dev bench)");
    return;
  }
  const TokenSession session(token.slot());
  LogIn(session);
  const KeyPair rsa = RsaSigningPair(session);
  const Bytes aesKey(16, 0xA5), block(16, 0x3C), digest(32, 0x33);
  const CK_OBJECT_HANDLE aes = SessionAesKey(session, aesKey);
  // 128 bytes hold the largest result below, the modulus or a signature of the RSA-1024 key.
  Bytes out(128);
  const Attributes publicKeys(CKO_PUBLIC_KEY);
  CK_MECHANISM ecb{CKM_AES_ECB}, md5{CKM_MD5}, rawRsa{CKM_RSA_PKCS};
  const auto ok = [](CK_RV result) { Require(result == CKR_OK); };

  // The work calls the C functions directly, so the counts hold no requests from the session
  // helpers. Each row ends the operation that it starts, which leaves the session ready for the
  // next repetition.
  const struct {
    const char* name;
    std::function<void()> work;
    double floor, limit;
  } calls[] = {
      {"C_EncryptInit + C_Encrypt, AES-ECB, 16 bytes",
       [&] {
         // The size is capacity on the way in and length on the way out. It is set anew in each
         // run, or the second would offer only the 16 bytes that the first one produced.
         CK_ULONG size = out.size();
         ok(P11().C_EncryptInit(session, &ecb, aes));
         ok(P11().C_Encrypt(session, In(block), block.size(), out.data(), &size));
       },
       2, 2},
      {"C_DigestInit + C_Digest, MD5, 16 bytes",
       [&] {
         CK_ULONG size = out.size();
         ok(P11().C_DigestInit(session, &md5));
         ok(P11().C_Digest(session, In(block), block.size(), out.data(), &size));
       },
       2, 2},
      {"C_GetAttributeValue, a cached token object",
       [&] {
         // The entry is rebuilt in each run as well, because the call writes the actual length
         // into it.
         CK_ATTRIBUTE entry{CKA_MODULUS, out.data(), out.size()};
         ok(P11().C_GetAttributeValue(session, rsa.publicKey, &entry, 1));
       },
       15, 21},
      {"C_FindObjects Init, once and Final, cached",
       [&] {
         CK_OBJECT_HANDLE found[8];
         CK_ULONG count;
         ok(P11().C_FindObjectsInit(session, publicKeys.Data(), publicKeys.Count()));
         ok(P11().C_FindObjects(session, found, std::size(found), &count));
         // The search has to be closed, since a session holds one at a time and the next
         // C_FindObjectsInit would fail.
         ok(P11().C_FindObjectsFinal(session));
       },
       17, 24},
      {"C_GenerateRandom, 16 bytes", [&] { ok(P11().C_GenerateRandom(session, out.data(), 16)); },
       17, 21},
      {"C_GetSessionInfo",
       [&] {
         CK_SESSION_INFO info;
         ok(P11().C_GetSessionInfo(session, &info));
       },
       13, 13},
      {"C_SignInit + C_Sign, raw RSA on the card",
       [&] {
         CK_ULONG size = out.size();
         ok(P11().C_SignInit(session, &rawRsa, rsa.privateKey));
         ok(P11().C_Sign(session, In(digest), digest.size(), out.data(), &size));
       },
       42, 53},
  };
  constexpr int kCalls = 50;
  for (const auto& [name, work, floor, limit] : calls) {
    work();  // Once, so that what can be cached is.
    // The counter is a running total, so the calls of this row are the difference between two
    // readings, the warm-up run excluded.
    const uint64_t cardCallsBefore = test::ServedCardCalls();
    const std::optional<double> perCall = requests->PerCall(kCalls, work);
    // This is a mean over kCalls runs, while the requests are a median: 150 card calls in 50 runs
    // give 3.
    const double cardCalls = double(test::ServedCardCalls() - cardCallsBefore) / kCalls;
    Require(perCall.has_value());
    // The joined string is a temporary that lives until the end of the statement, so its c_str()
    // remains valid throughout the call.
    report.AtMost((std::string("requests, median: ") + name).c_str(), *perCall, floor, "reqs",
                  limit);
    report.Measured((std::string("PC/SC calls: ") + name).c_str(), cardCalls, "call");
  }
}

// Software work against mbed TLS as an application would call it.
void AesCbc(Report& report, const TokenSession& session) {
  const Bytes aesKey(16, 0xA5), iv(16, 0x01);
  const CK_OBJECT_HANDLE aes = SessionAesKey(session, aesKey);
  Bytes out(kMebibyte.size());
  // CK_MECHANISM has a non-const parameter pointer, hence the cast. The pointer refers to iv
  // itself, which must outlive the mechanism.
  CK_MECHANISM cbc{CKM_AES_CBC, const_cast<uint8_t*>(iv.data()), iv.size()};
  const auto viaModule = [&] {
    CK_ULONG size = out.size();
    Require(P11().C_EncryptInit(session, &cbc, aes) == CKR_OK &&
            P11().C_Encrypt(session, In(kMebibyte), kMebibyte.size(), out.data(), &size) == CKR_OK);
  };
  // Sets the key anew in each run, as the module's side does with C_EncryptInit, so both sides
  // bear the cost of a setup.
  const auto direct = [&] {
    mbedtls_aes_context context;
    mbedtls_aes_init(&context);
    // mbedtls_aes_crypt_cbc overwrites the vector with the last ciphertext block, so each run gets
    // a copy and starts from the same one.
    Bytes chain = iv;
    Require(!mbedtls_aes_setkey_enc(&context, aesKey.data(), 128) &&
            !mbedtls_aes_crypt_cbc(&context, MBEDTLS_AES_ENCRYPT, kMebibyte.size(), chain.data(),
                                   kMebibyte.data(), out.data()));
    mbedtls_aes_free(&context);
  };
  const std::vector<double> ms = Race(2, {viaModule, direct});
  // The module must reach 95 percent of the reference speed: a reference of 1.90 ms allows 2.00
  // ms.
  report.AtMost("AES-128-CBC over 1 MiB, ms", ms[0], ms[1], "ms", ms[1] / 0.95);
}

void Sha512(Report& report, const TokenSession& session) {
  Bytes digest(64);
  CK_MECHANISM sha512{CKM_SHA512};
  const std::vector<double> ms =
      Race(2, {[&] {
                 CK_ULONG size = digest.size();
                 Require(P11().C_DigestInit(session, &sha512) == CKR_OK &&
                         P11().C_Digest(session, In(kMebibyte), kMebibyte.size(), digest.data(),
                                        &size) == CKR_OK);
               },
               [&] {
                 // The final 0 selects SHA-512; a 1 would select SHA-384.
                 Require(!mbedtls_sha512_ret(kMebibyte.data(), kMebibyte.size(), digest.data(), 0));
               }});
  report.AtMost("SHA-512 over 1 MiB, ms", ms[0], ms[1], "ms", ms[1] / 0.95);
}

// What the library's frame costs a call: a short operation does next to no work of its own.
void ShortCalls(Report& report, const TokenSession& session) {
  const Bytes aesKey(16, 0xA5), block(16, 0x3C);
  const CK_OBJECT_HANDLE aes = SessionAesKey(session, aesKey);
  Bytes out(16);
  CK_MECHANISM ecb{CKM_AES_ECB}, md5{CKM_MD5};
  const std::vector<double> aes16 = Race(
      200,
      {[&] {
         CK_ULONG size = out.size();
         Require(P11().C_EncryptInit(session, &ecb, aes) == CKR_OK &&
                 P11().C_Encrypt(session, In(block), block.size(), out.data(), &size) == CKR_OK);
       },
       [&] {
         // A new context for a single block matches the module's side, which also runs its Init
         // for each block.
         mbedtls_aes_context context;
         mbedtls_aes_init(&context);
         Require(!mbedtls_aes_setkey_enc(&context, aesKey.data(), 128) &&
                 !mbedtls_aes_crypt_ecb(&context, MBEDTLS_AES_ENCRYPT, block.data(), out.data()));
         mbedtls_aes_free(&context);
       }});
  // Race gives milliseconds, so 0.004 is shown as 4 us. The figure is only displayed and cannot
  // fail the run.
  report.Shows("AES-128-ECB Init and Encrypt of 16 bytes, us", aes16[0] * 1000, aes16[1] * 1000,
               "us");
  const std::vector<double> md516 =
      Race(200, {[&] {
                   CK_ULONG size = out.size();
                   Require(P11().C_DigestInit(session, &md5) == CKR_OK &&
                           P11().C_Digest(session, In(block), block.size(), out.data(), &size) ==
                               CKR_OK);
                 },
                 [&] { Require(!mbedtls_md5_ret(block.data(), block.size(), out.data())); }});
  report.Shows("MD5 Init and Digest of 16 bytes, us", md516[0] * 1000, md516[1] * 1000, "us");
}

void RsaSigning(Report& report, const TokenSession& session) {
  const RsaKey key;
  // The key is created once, outside the timed work, and is a session object like the AES keys. It
  // includes the primes and CRT values, so the private operation need not rely on the private
  // exponent alone.
  const CK_OBJECT_HANDLE rsa = session.Create(Attributes(CKO_PRIVATE_KEY)
                                                  .ULong(CKA_KEY_TYPE, CKK_RSA)
                                                  .True({CKA_SIGN})
                                                  .Value(CKA_MODULUS, key.n)
                                                  .Value(CKA_PUBLIC_EXPONENT, key.e)
                                                  .Value(CKA_PRIVATE_EXPONENT, key.d)
                                                  .Value(CKA_PRIME_1, key.p)
                                                  .Value(CKA_PRIME_2, key.q)
                                                  .Value(CKA_EXPONENT_1, key.dp)
                                                  .Value(CKA_EXPONENT_2, key.dq)
                                                  .Value(CKA_COEFFICIENT, key.qp));
  // A 2048-bit signature takes 256 bytes. Only the mbed TLS side writes here.
  Bytes signature(256);
  const std::vector<double> ms = Race(
      5, {[&] { session.Sign({CKM_SHA256_RSA_PKCS}, rsa, kMessage); },
          [&] {
            uint8_t hash[32];
            mbedtls_rsa_context fresh;
            // The reference loads the key again for every signature, so its time includes the
            // import as well as the signing.
            mbedtls_rsa_init(&fresh, MBEDTLS_RSA_PKCS_V15, 0);
            // The import takes no CRT values, so mbedtls_rsa_complete has to derive them before
            // the signing. The chain stops at the first step that fails.
            Require(!mbedtls_sha256_ret(kMessage.data(), kMessage.size(), hash, 0) &&
                    !mbedtls_rsa_import_raw(&fresh, key.n.data(), key.n.size(), key.p.data(),
                                            key.p.size(), key.q.data(), key.q.size(), key.d.data(),
                                            key.d.size(), key.e.data(), key.e.size()) &&
                    !mbedtls_rsa_complete(&fresh) &&
                    !mbedtls_rsa_pkcs1_sign(&fresh, tokmod::SoftRandomForMbedtls, nullptr,
                                            MBEDTLS_RSA_PRIVATE, MBEDTLS_MD_SHA256, 32, hash,
                                            signature.data()));
            mbedtls_rsa_free(&fresh);
          }});
  // The module may take 15 percent longer: 10 ms for the reference allows 11.5 ms.
  report.AtMost("RSA-2048 C_SignInit and C_Sign, ms", ms[0], ms[1], "ms", 1.15 * ms[1]);
}

// Some objects in a token of their own; the first one's label is read.
CK_OBJECT_HANDLE AddDataObjects(const TestToken& token, int count) {
  const TokenSession session(token.slot());
  LogIn(session);
  CK_OBJECT_HANDLE first = CK_INVALID_HANDLE;
  for (int i = 0; i < count; ++i) {
    // CKA_TOKEN makes these token objects, which remain after the session closes at the end of
    // this function. The caller reads the first one through other sessions.
    const CK_OBJECT_HANDLE object =
        session.Create(Attributes(CKO_DATA)
                           .True({CKA_TOKEN})
                           .Text(CKA_LABEL, "object " + std::to_string(i))
                           .Value(CKA_VALUE, Bytes(40, i)));
    if (i == 0) first = object;
  }
  return first;
}

void ReadingAmongMany(Report& report) {
  // Two separate tokens, so that the number of objects is what sets the two reads apart.
  const TestToken one, forty;
  const CK_OBJECT_HANDLE alone = AddDataObjects(one, 1), among = AddDataObjects(forty, 40);
  const TokenSession sessionOfOne(one.slot()), sessionOfForty(forty.slot());
  const auto read = [](const TokenSession& session, CK_OBJECT_HANDLE object) {
    return [&session, object] { session.Get(object, CKA_LABEL); };
  };
  const std::vector<double> ms = Race(50, {read(sessionOfForty, among), read(sessionOfOne, alone)});
  // Three times the lone read is allowed. A cost in proportion to the number of objects would come
  // to about 40 times and miss the limit.
  report.AtMost("one attribute among 40 objects, ms", ms[0], ms[1], "ms", 3 * ms[1]);
}

void HeapAfterManyRounds(Report& report, const TestToken& token) {
  // Finds the RSA private key that CardCommands left on this token, so that function has to run
  // first. The session key of RsaSigning is gone by now, because its session has closed.
  const CK_OBJECT_HANDLE key = [&] {
    const TokenSession session(token.slot());
    LogIn(session);
    return session.FindOne(Attributes(CKO_PRIVATE_KEY).ULong(CKA_KEY_TYPE, CKK_RSA));
  }();
  const auto round = [&] {
    const TokenSession session(token.slot());
    // The login is unconditional because closing an application's last session on a token logs the
    // user out. No other session may therefore be open on this token during the rounds, or the
    // second login would fail.
    client::Require(session.Login());
    session.Sign({CKM_SHA256_RSA_PKCS}, key, kMessage);
  };
  // The first hundred rounds let caches and other lasting allocations settle, so that what is
  // added later counts as growth.
  for (int i = 0; i < 100; ++i) round();
  const size_t afterHundred = HeapInUse();
  for (int i = 100; i < 2000; ++i) round();
  const double after = HeapInUse();
  // The limit is the earlier figure itself, so no net growth is allowed: 16 bytes lost in each of
  // the 1,900 further rounds would add about 30 KiB.
  report.AtMost("heap after 2,000 rounds / after 100, KiB", after / 1024, afterHundred / 1024.0,
                "KiB", afterHundred / 1024.0);
}

int Run() {
  // The library has to be initialised before the first token and session are made.
  InitializeOnce();
  Report report;
  std::puts("through tokmod.dll                                                   ours  reference");
  {
    const TestToken token;
    token.AcceptUserPin();
    CardCommands(report, token);
    {
      // The inner scope closes this session before the heap rounds, which need to log in afresh
      // each time.
      const TokenSession session(token.slot());
      LogIn(session);
      AesCbc(report, session);
      Sha512(report, session);
      ShortCalls(report, session);
      RsaSigning(report, session);
    }
    HeapAfterManyRounds(report, token);
  }
  {
    // A token of its own keeps the objects made by the earlier measurements from affecting the
    // command counts. The request counts below get one for the same reason.
    const TestToken token;
    token.AcceptUserPin();
    WriteCommands(report, token);
  }
  {
    const TestToken token;
    token.AcceptUserPin();
    SystemRequests(report, token);
  }
  ReadingAmongMany(report);
  return report.ExitCode();
}

}  // namespace
}  // namespace zorv::bench

// An exception, such as one from a failed requirement, ends with exit code 2, which tells a broken
// run from a missed limit, code 1.
int main() try { return zorv::bench::Run(); } catch (const std::exception& error) {
  std::printf("error: %s\n", error.what());
  return 2;
}
