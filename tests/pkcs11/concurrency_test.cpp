/*
 * Puts one token under load from three processes at once and checks each result. The test stores a
 * key pair and three data objects, starts two child processes, and releases them once both have
 * said that they are ready. Each process runs eight threads of five rounds, 120 rounds in all, and
 * each round opens its own session to sign, search and read. The threads only collect descriptions
 * of faults; the function that started them joins them and then reports these as test failures.
 */
#include <list>
#include <thread>

#include "tests/pkcs11/pkcs11_test.h"
#include "tests/support/child_process.h"

namespace zorv::test {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 5;
constexpr int kDataObjects = 3;
constexpr char kKeyLabel[] = "busy key";

// One thread's share: sessions of its own that sign, search and read. Returns what went wrong.
std::vector<std::string> Work(CK_SLOT_ID slot, const OpenSslKey& peer, const std::string& name) {
  std::vector<std::string> faults;
  for (int round = 0; round < kRounds; ++round) {
    // An exception that left a thread's function would end the whole process, so it is recorded as
    // a fault and the next round goes on.
    try {
      // Rounds 0, 2 and 4 open a read-only session, rounds 1 and 3 a read-write one, so the two
      // kinds can meet.
      const TokenSession session(slot, round % 2 ? CKF_RW_SESSION : 0);
      // The text differs for each thread and round, as in "second thread 3 round 1", so a
      // signature handed to the wrong thread fails to verify.
      const std::string message = name + " round " + std::to_string(round);
      const CK_OBJECT_HANDLE key =
          session.FindOne(Attributes(CKO_PRIVATE_KEY).Text(CKA_LABEL, kKeyLabel));
      const Bytes signature = session.Sign({CKM_SHA256_RSA_PKCS}, key, AsBytes(message));
      if (!peer.Verifies(EVP_sha256(), DigestOf(EVP_sha256(), AsBytes(message)), signature))
        faults.push_back(message + ": a wrong signature");
      const auto objects = session.Find(Attributes(CKO_DATA).Text(CKA_LABEL, "shared"));
      if (objects.size() != kDataObjects)
        faults.push_back(message + ": found " + std::to_string(objects.size()) + " objects");
      for (const CK_OBJECT_HANDLE object : objects) {
        if (AsText(session.Get(object, CKA_VALUE)) != "shared value")
          faults.push_back(message + ": a wrong value");
      }
    } catch (const std::exception& error) {
      faults.push_back(name + ": " + error.what());
    }
  }
  return faults;
}

// Eight threads of this process at once. A logged-in session stays open throughout, or the last
// thread to close its session would log the others out.
void RunThreads(CK_SLOT_ID slot, const std::string& process) {
  const TokenSession anchor(slot);
  // Login state belongs to the process and not to one session, so this login serves the worker
  // threads too. Logging in twice is an error, hence the check.
  if (anchor.State() != CKS_RW_USER_FUNCTIONS) Require(anchor.Login());
  const CK_OBJECT_HANDLE publicKey =
      anchor.FindOne(Attributes(CKO_PUBLIC_KEY).Text(CKA_LABEL, kKeyLabel));
  const OpenSslKey peer = OpenSslKey::FromRsaNumbers(anchor.Get(publicKey, CKA_MODULUS),
                                                     anchor.Get(publicKey, CKA_PUBLIC_EXPONENT));
  // Sized before the threads start. Each thread writes only its own slot, so no lock is needed,
  // and the slots are read after the joins.
  std::vector<std::vector<std::string>> faults(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is copied because the loop goes on changing it; the rest is captured by reference
    // and outlives the joins.
    threads.emplace_back(
        [&, i] { faults[i] = Work(slot, peer, process + " thread " + std::to_string(i)); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& ofThread : faults) {
    for (const std::string& fault : ofThread) ADD_FAILURE() << fault;
  }
}

// Tells the test that it is ready, and starts when told.
CHILD_ROLE(BusyProcess) {
  const std::string& name = arguments.at(1);
  const CK_SLOT_ID slot = WaitForToken(arguments.at(0));
  // Opened before the ready signal is set, so the go cannot be given before this process holds it.
  const Signal go("pkcs11-go-" + name);
  Signal("pkcs11-ready-" + name).Set();
  ASSERT_TRUE(go.Wait());
  RunThreads(slot, name);
}

class Concurrency : public Pkcs11Test {};

TEST_F(Concurrency, EightThreadsInEachOfThreeProcessesGetEveryResultRight) {
  {
    const auto session = UserSession();
    GenerateRsa(*session, 1024, Attributes().Text(CKA_LABEL, kKeyLabel));
    const CK_OBJECT_HANDLE publicKey = session->FindOne(Attributes(CKO_PUBLIC_KEY));
    // RunThreads looks up both halves of the pair by this label, so the public key is given it
    // too.
    const Attributes label = Attributes().Text(CKA_LABEL, kKeyLabel);
    Require(p11().C_SetAttributeValue(*session, publicKey, label.Data(), label.Count()));
    for (int i = 0; i < kDataObjects; ++i) {
      // Private objects are hidden from a session that is not logged in, so a thread that lost its
      // login would count fewer than three.
      session->Create(Attributes(CKO_DATA)
                          .True({CKA_TOKEN, CKA_PRIVATE})
                          .Text(CKA_LABEL, "shared")
                          .Text(CKA_VALUE, "shared value"));
    }
  }
  std::vector<ChildProcess> others;
  // A list leaves its elements in place as it grows, so a Signal need not be movable.
  std::list<Signal> starts;
  for (const std::string name : {"second", "third"}) {
    const Signal ready("pkcs11-ready-" + name);
    starts.emplace_back("pkcs11-go-" + name);
    others.push_back(ChildProcess::StartRole("BusyProcess", {token.reader().Name(), name}));
    ASSERT_TRUE(ready.Wait());
  }
  // The children are released first, because RunThreads returns only when its own threads are done
  // and the load would not overlap.
  for (const Signal& go : starts) go.Set();
  RunThreads(token.slot(), "first");
  for (const ChildProcess& other : others) EXPECT_EQ(other.Wait(), 0u);
}

}  // namespace
}  // namespace zorv::test
