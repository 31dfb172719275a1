#include <future>
#include <list>
#include <map>

#include "base/system_library.h"
#include "tests/pkcs11/pkcs11_test.h"
#include "tests/support/child_process.h"

namespace zorv::test {
namespace {

const Bytes kMessage{'s', 'i', 'g', 'n', ' ', 'm', 'e'};

// Forgets the events so far, so that the next blocking wait sees only what comes after.
void DrainSlotEvents() {
  for (CK_SLOT_ID slot; P11().C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr) == CKR_OK;)
    continue;
}

struct SlotEventResult {
  CK_RV result;
  CK_SLOT_ID slot;
};

std::future<SlotEventResult> WaitForSlotEvent() {
  return std::async(std::launch::async, [] {
    CK_SLOT_ID slot = 0;
    const CK_RV result = P11().C_WaitForSlotEvent(0, &slot, nullptr);
    return SlotEventResult{result, slot};
  });
}

class Removal : public Pkcs11Test {};

TEST_F(Removal, PullingTheCardEndsTheOperationAndWakesTheWaiter) {
  const auto session = UserSession();
  const KeyPair rsa = GenerateRsa(*session);
  CK_SLOT_ID unused;
  EXPECT_EQ(P11().C_WaitForSlotEvent(2, &unused, nullptr), CKR_ARGUMENTS_BAD);
  DrainSlotEvents();
  EXPECT_EQ(P11().C_WaitForSlotEvent(CKF_DONT_BLOCK, &unused, nullptr), CKR_NO_EVENT);
  auto waiter = WaitForSlotEvent();

  CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS};
  ASSERT_EQ(p11().C_SignInit(*session, &mechanism, rsa.privateKey), CKR_OK);
  ASSERT_EQ(p11().C_SignUpdate(*session, In(kMessage), kMessage.size()), CKR_OK);
  const CK_SLOT_ID slot = token.slot();
  token.Remove();
  ASSERT_EQ(waiter.wait_for(kDeadline), std::future_status::ready);
  const SlotEventResult woken = waiter.get();
  EXPECT_EQ(woken.result, CKR_OK);
  EXPECT_EQ(woken.slot, slot);

  Bytes signature(128);
  CK_ULONG size = signature.size();
  EXPECT_EQ(p11().C_SignFinal(*session, signature.data(), &size), CKR_DEVICE_REMOVED);
  EXPECT_EQ(p11().C_SignFinal(*session, signature.data(), &size), CKR_OPERATION_NOT_INITIALIZED);

  token.Insert();
  ASSERT_EQ(token.slot(), slot);
  // The old session serves the token that has come, which knows no login of it.
  EXPECT_EQ(session->State(), CKS_RW_PUBLIC_SESSION);
  const auto fresh = UserSession();
  const CK_OBJECT_HANDLE key = fresh->FindOne(Attributes(CKO_PRIVATE_KEY));
  ASSERT_EQ(Sign(*fresh, CKM_SHA256_RSA_PKCS, key, kMessage, signature), CKR_OK);
  EXPECT_TRUE(PublicRsa(*fresh, rsa.publicKey)
                  .Verifies(EVP_sha256(), DigestOf(EVP_sha256(), kMessage), signature));
}

TEST_F(Removal, AnOperationDoesNotCarryOverToTheNextToken) {
  const auto session = UserSession();
  CK_MECHANISM sha256{CKM_SHA256};
  ASSERT_EQ(p11().C_DigestInit(*session, &sha256), CKR_OK);
  token.Remove();
  token.Insert();
  Bytes digest(32);
  CK_ULONG size = digest.size();
  EXPECT_EQ(p11().C_DigestFinal(*session, digest.data(), &size), CKR_DEVICE_ERROR);
  EXPECT_EQ(p11().C_FindObjects(*session, nullptr, 0, &size), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(Removal, ACardPulledDuringACommandGivesAnError) {
  const auto session = UserSession();
  const KeyPair rsa = GenerateRsa(*session);
  CK_MECHANISM mechanism{CKM_RSA_PKCS};
  ASSERT_EQ(p11().C_SignInit(*session, &mechanism, rsa.privateKey), CKR_OK);
  token.card().Inject({.effect = Effect::Remove});
  Bytes signature(128);
  CK_ULONG size = signature.size();
  EXPECT_EQ(p11().C_Sign(*session, In(kMessage), kMessage.size(), signature.data(), &size),
            CKR_DEVICE_REMOVED);
  EXPECT_EQ(p11().C_Sign(*session, In(kMessage), kMessage.size(), signature.data(), &size),
            CKR_OPERATION_NOT_INITIALIZED);
  WaitForRemoval(token.reader().Name());
  token.Insert();
  EXPECT_EQ(UserSession()->State(), CKS_RW_USER_FUNCTIONS);
}

TEST_F(Removal, CallsWhileTheTokenIsAwaySayThatItHasGone) {
  const auto session = UserSession();
  const CK_SLOT_ID slot = token.slot();
  token.Remove();
  CK_SESSION_INFO info;
  CK_TOKEN_INFO tokenInfo;
  CK_SESSION_HANDLE another;
  CK_OBJECT_HANDLE object;
  const Attributes data = Attributes(CKO_DATA).True({CKA_TOKEN});
  const struct {
    const char* call;
    CK_RV result;
    CK_RV expected;
  } calls[] = {
      {"C_GetSessionInfo", p11().C_GetSessionInfo(*session, &info), CKR_DEVICE_REMOVED},
      {"C_FindObjectsInit", p11().C_FindObjectsInit(*session, nullptr, 0), CKR_DEVICE_REMOVED},
      {"C_CreateObject", p11().C_CreateObject(*session, data.Data(), data.Count(), &object),
       CKR_DEVICE_REMOVED},
      {"C_Login", session->Login(), CKR_DEVICE_REMOVED},
      {"C_Logout", p11().C_Logout(*session), CKR_DEVICE_REMOVED},
      {"C_GetTokenInfo", p11().C_GetTokenInfo(slot, &tokenInfo), CKR_TOKEN_NOT_PRESENT},
      {"C_OpenSession", p11().C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &another),
       CKR_TOKEN_NOT_PRESENT},
      {"C_CloseSession", p11().C_CloseSession(*session), CKR_OK},
      {"C_CloseSession again", p11().C_CloseSession(*session), CKR_SESSION_HANDLE_INVALID},
  };
  for (const auto& [call, result, expected] : calls) {
    SCOPED_TRACE(call);
    EXPECT_EQ(result, expected);
  }
  token.Insert();
  EXPECT_EQ(UserSession()->State(), CKS_RW_USER_FUNCTIONS);
}

// One situation, one answer: a call addressed to the slot whose token goes while it runs hears
// what it hears when the token had gone before.
TEST_F(Removal, SlotCallsDuringAPullSayThatTheTokenIsNotPresent) {
  CK_TOKEN_INFO info;
  CK_MECHANISM_INFO mechanism;
  CK_ULONG count = 0;
  const struct {
    const char* name;
    std::function<CK_RV()> call;
  } calls[] = {
      {"C_GetTokenInfo", [&] { return p11().C_GetTokenInfo(token.slot(), &info); }},
      {"C_GetMechanismList",
       [&] { return p11().C_GetMechanismList(token.slot(), nullptr, &count); }},
      {"C_GetMechanismInfo",
       [&] { return p11().C_GetMechanismInfo(token.slot(), CKM_RSA_PKCS, &mechanism); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // A token that has just come in is read anew.
    token.Remove();
    token.Insert();
    token.card().Inject({.effect = Effect::Remove});
    EXPECT_EQ(call(), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(token.card().ClearFaults(), 0);
    WaitForRemoval(token.reader().Name());
    token.Insert();
  }
}

// A session's own objects outlive the token, and the caller's mistakes with them are its own.
TEST_F(Removal, CallsWhileTheTokenIsAwayKeepTheCallersOwnErrors) {
  const auto session = UserSession();
  const CK_OBJECT_HANDLE key = session->GenerateKey(
      CKM_AES_KEY_GEN, Attributes().True({CKA_ENCRYPT}).ULong(CKA_VALUE_LEN, 16));
  token.Remove();
  CK_MECHANISM unknown{CKM_VENDOR_DEFINED};
  EXPECT_EQ(p11().C_EncryptInit(*session, &unknown, key), CKR_MECHANISM_INVALID);
  token.Insert();
}

// What a call may answer while its token comes and goes: anything else is a fault that the
// application would blame on itself. Besides the token's own comings and goings, a thread may
// find the login of another, a login that a pull ended, or a handle of the token that has gone.
bool TellsOfTheToken(CK_RV result) {
  constexpr CK_RV kTruthful[] = {CKR_OK,
                                 CKR_DEVICE_REMOVED,
                                 CKR_DEVICE_ERROR,
                                 CKR_TOKEN_NOT_PRESENT,
                                 CKR_USER_ALREADY_LOGGED_IN,
                                 CKR_USER_NOT_LOGGED_IN,
                                 CKR_OBJECT_HANDLE_INVALID,
                                 CKR_KEY_HANDLE_INVALID};
  return std::ranges::count(kTruthful, result) != 0;
}

// How far the threads of a process have come.
struct Progress {
  std::atomic<int> calls = 0;
  std::atomic<int> successes = 0;
};

// One thread's calls through pulls, and the untruthful answers among them, by call.
class PulledCaller {
 public:
  PulledCaller(CK_SLOT_ID slot, Progress& progress) : slot_(slot), progress_(progress) {}

  // Every other round ends its session, so that some sessions last through pulls and others are
  // opened while the token is away.
  std::map<std::string, int> CallUntil(const std::atomic<bool>& stop) {
    for (int round = 0; !stop; ++round) {
      if (session_ == CK_INVALID_HANDLE && !OpenSession()) continue;
      CK_TOKEN_INFO token;
      Note("C_GetTokenInfo", P11().C_GetTokenInfo(slot_, &token));
      CK_SESSION_INFO info;
      Note("C_GetSessionInfo", P11().C_GetSessionInfo(session_, &info));
      Note("C_Login", P11().C_Login(session_, CKU_USER, In(kUserPin), strlen(kUserPin)));
      Find({});
      MakeAndDestroy(Attributes(CKO_DATA).Text(CKA_VALUE, "passing"));
      MakeAndDestroy(Attributes(CKO_DATA).True({CKA_TOKEN, CKA_PRIVATE}).Text(CKA_VALUE, "stored"));
      if (const CK_OBJECT_HANDLE key = Find(Attributes(CKO_PRIVATE_KEY))) Sign(key);
      CK_BYTE random[16];
      Note("C_GenerateRandom", P11().C_GenerateRandom(session_, random, sizeof random));
      if (round % 2) CloseSession();
    }
    if (session_ != CK_INVALID_HANDLE) CloseSession();
    return faults_;
  }

 private:
  CK_RV Note(const char* call, CK_RV result) {
    ++progress_.calls;
    if (result == CKR_OK) ++progress_.successes;
    if (!TellsOfTheToken(result)) ++faults_[std::string(call) + " " + std::to_string(result)];
    return result;
  }

  bool OpenSession() {
    const CK_RV result = P11().C_OpenSession(slot_, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                             nullptr, &session_);
    if (Note("C_OpenSession", result) == CKR_OK) return true;
    session_ = CK_INVALID_HANDLE;
    return false;
  }

  void CloseSession() {
    Note("C_CloseSession", P11().C_CloseSession(std::exchange(session_, CK_INVALID_HANDLE)));
  }

  // The first match, or CK_INVALID_HANDLE.
  CK_OBJECT_HANDLE Find(const Attributes& wanted) {
    CK_OBJECT_HANDLE found = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    if (Note("C_FindObjectsInit",
             P11().C_FindObjectsInit(session_, wanted.Data(), wanted.Count())) == CKR_OK) {
      Note("C_FindObjects", P11().C_FindObjects(session_, &found, 1, &count));
      Note("C_FindObjectsFinal", P11().C_FindObjectsFinal(session_));
    }
    return count ? found : CK_INVALID_HANDLE;
  }

  void MakeAndDestroy(const Attributes& object) {
    CK_OBJECT_HANDLE made;
    if (Note("C_CreateObject",
             P11().C_CreateObject(session_, object.Data(), object.Count(), &made)) == CKR_OK) {
      Note("C_DestroyObject", P11().C_DestroyObject(session_, made));
    }
  }

  void Sign(CK_OBJECT_HANDLE key) {
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS};
    if (Note("C_SignInit", P11().C_SignInit(session_, &mechanism, key)) != CKR_OK) return;
    CK_BYTE signature[128];
    CK_ULONG size = sizeof signature;
    Note("C_Sign", P11().C_Sign(session_, In(kMessage), kMessage.size(), signature, &size));
  }

  const CK_SLOT_ID slot_;
  Progress& progress_;
  CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
  std::map<std::string, int> faults_;
};

constexpr int kThreadsPerProcess = 4, kSuccessesEach = 16;

// Calls from threads of this process until `pace` returns; the untruthful answers, by call.
std::map<std::string, int> CallFromThreads(
    CK_SLOT_ID slot, const std::function<void(const Progress& progress)>& pace) {
  std::atomic<bool> stop = false;
  Progress progress;
  std::vector<std::future<std::map<std::string, int>>> workers;
  for (int i = 0; i < kThreadsPerProcess; ++i) {
    workers.push_back(std::async(std::launch::async,
                                 [&] { return PulledCaller(slot, progress).CallUntil(stop); }));
  }
  try {
    pace(progress);
  } catch (...) {
    stop = true;
    throw;
  }
  stop = true;
  std::map<std::string, int> faults;
  for (auto& worker : workers) {
    EXPECT_EQ(worker.wait_for(kDeadline), std::future_status::ready);
    for (const auto& [call, count] : worker.get()) faults[call] += count;
  }
  return faults;
}

// Until `count` has grown by so much for each thread.
bool SomeMore(const std::atomic<int>& count, int each) {
  const int before = count;
  return WaitUntil([&] { return count > before + each * kThreadsPerProcess; });
}

// Calls through the test's pulls, once its threads are under way, until told to stop.
CHILD_ROLE(CallerThroughPulls) {
  const CK_SLOT_ID slot = WaitForToken(arguments.at(0));
  const std::string& name = arguments.at(1);
  const auto faults = CallFromThreads(slot, [&](const Progress& progress) {
    ASSERT_TRUE(SomeMore(progress.successes, kSuccessesEach));
    Signal("pulls-ready-" + name).Set();
    ASSERT_TRUE(Signal("pulls-stop-" + name).Wait(10 * kDeadline));
  });
  EXPECT_THAT(faults, testing::IsEmpty()) << "in the " << name << " process";
}

// Three processes of four threads each, while the token is pulled between commands and during
// them, wherever one of the processes has got to.
TEST_F(Removal, CallsFromThreadsOfThreeProcessesThroughPullsAnswerOnlyWhatTheTokenDid) {
  constexpr int kPulls = 48;
  GenerateRsa(*UserSession());
  std::vector<ChildProcess> others;
  std::list<Signal> stops;
  for (const std::string name : {"second", "third"}) {
    const Signal ready("pulls-ready-" + name);
    stops.emplace_back("pulls-stop-" + name);
    others.push_back(ChildProcess::StartRole("CallerThroughPulls", {token.reader().Name(), name}));
    ASSERT_TRUE(ready.Wait());
  }
  const auto pullAtCommand = [&](int skip, const std::function<void()>& meanwhile) {
    token.card().Inject({.effect = Effect::Remove, .skip = skip});
    meanwhile();
    EXPECT_TRUE(WaitUntil([&] { return token.card().WaitingFaults() == 0; }));
    WaitForRemoval(token.reader().Name());
  };
  // Each phase lasts until this process's threads have made calls in it.
  const auto faults = CallFromThreads(token.slot(), [&](const Progress& progress) {
    for (int pull = 0; pull < kPulls; ++pull) {
      EXPECT_TRUE(SomeMore(progress.successes, kSuccessesEach));
      // Between commands, during one that a process sent at work, or during the token's opening
      // when it comes back.
      const int skip = pull * 7 % 19;
      if (pull % 3 == 0) {
        token.Remove();
      } else if (pull % 3 == 1) {
        pullAtCommand(skip, [] {});
      } else {
        token.Remove();
        pullAtCommand(skip, [&] { token.reader().Insert(token.card()); });
      }
      EXPECT_TRUE(SomeMore(progress.calls, 4));
      token.Insert();
    }
  });
  for (const Signal& stop : stops) stop.Set();
  for (const ChildProcess& other : others) EXPECT_EQ(other.Wait(), 0u);
  EXPECT_THAT(faults, testing::IsEmpty());
  EXPECT_EQ(UserSession()->State(), CKS_RW_USER_FUNCTIONS);
}

// Both waits pass over the events that the library has seen, until they are cancelled.
CHILD_ROLE(FinalizeWhileWaiting) {
  InitializeOnce();
  auto plain = std::async(std::launch::async, [] {
    CK_RV result;
    for (CK_SLOT_ID slot; (result = P11().C_WaitForSlotEvent(0, &slot, nullptr)) == CKR_OK;)
      continue;
    return result;
  });
  auto extended = std::async(std::launch::async, [] {
    CK_RV result;
    CK_SLOT_ID slot;
    CK_ULONG type, value;
    while ((result = Aux().E_WaitForSlotEventEx(0, &slot, &type, &value, nullptr)) == CKR_OK)
      continue;
    return result;
  });
  EXPECT_EQ(P11().C_Finalize(nullptr), CKR_OK);
  ASSERT_EQ(plain.wait_for(kDeadline), std::future_status::ready);
  ASSERT_EQ(extended.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(plain.get(), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(extended.get(), CKR_CRYPTOKI_NOT_INITIALIZED);
}

// Loads the library for itself, so that nothing else holds it when it is freed.
CHILD_ROLE(UseAndUnload) {
  for (const bool finalize : {true, false}) {
    UniqueModule module = LoadSystemLibrary(L"tokmod.dll");
    ASSERT_TRUE(module);
    CK_FUNCTION_LIST* list;
    ASSERT_EQ(FindExport<CK_C_GetFunctionList>(module.Get(), "C_GetFunctionList")(&list), CKR_OK);
    ASSERT_EQ(list->C_Initialize(nullptr), CKR_OK);
    CK_SLOT_ID slot;
    CK_ULONG count = 1;
    ASSERT_EQ(list->C_GetSlotList(CK_TRUE, &slot, &count), CKR_OK);
    ASSERT_EQ(count, 1u);
    CK_SESSION_HANDLE session;
    ASSERT_EQ(list->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    // The library pins itself while its threads run, so the second load finds the first's login.
    EXPECT_THAT(list->C_Login(session, CKU_USER, In(kUserPin), strlen(kUserPin)),
                testing::AnyOf(CKR_OK, CKR_USER_ALREADY_LOGGED_IN));
    CK_SESSION_INFO info;
    EXPECT_EQ(list->C_GetSessionInfo(session, &info), CKR_OK);
    if (finalize) {
      ASSERT_EQ(list->C_Finalize(nullptr), CKR_OK);
    }
  }
}

CHILD_ROLE(ExitWhileWaiting) {
  InitializeOnce();
  const TokenSession session(WaitForToken(arguments.at(0)));
  ASSERT_EQ(session.Login(), CKR_OK);
  // Neither waiter is ever woken; the process ends around them.
  std::thread([] {
    CK_SLOT_ID slot;
    P11().C_WaitForSlotEvent(0, &slot, nullptr);
  }).detach();
  std::thread([] {
    CK_SLOT_ID slot;
    CK_ULONG type, value;
    Aux().E_WaitForSlotEventEx(0, &slot, &type, &value, nullptr);
  }).detach();
}

class Lifetime : public Pkcs11Test {};

TEST_F(Lifetime, FinalizeWakesEveryWaiter) {
  EXPECT_EQ(ChildProcess::StartRole("FinalizeWhileWaiting").Wait(), 0u);
}

TEST_F(Lifetime, UnloadingAndExitingWithoutFinalizeNeitherHangNorCrash) {
  EXPECT_EQ(ChildProcess::StartRole("UseAndUnload").Wait(), 0u);
  EXPECT_EQ(ChildProcess::StartRole("ExitWhileWaiting", {token.reader().Name()}).Wait(), 0u);
  // The token is still as they left it.
  EXPECT_EQ(UserSession()->State(), CKS_RW_USER_FUNCTIONS);
}

}  // namespace
}  // namespace zorv::test
