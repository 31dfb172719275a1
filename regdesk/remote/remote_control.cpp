#include "regdesk/remote/remote_control.h"

#include "base/system_random.h"
#include "regdesk/remote/unblock_exchange.h"
#include "settings.h"

namespace zorv::regdesk {
namespace {

constexpr int kMaxBlockingLogins = 11;
constexpr size_t kChallengeDigits = 10, kDefaultWrongPinLength = 12;

std::optional<std::string> RandomText(size_t length, char first, char last) {
  Bytes random(length);
  if (!SystemRandom(random)) return {};
  std::string text;
  for (uint8_t byte : random) text += static_cast<char>(first + byte % (last - first + 1));
  return text;
}

// Uses up the user PIN's tries; true once it is locked.
bool RemoteBlock(const TokenId& token) {
  const TokenSession session(token.slot);
  if (session.OpenResult() != CKR_OK) return false;
  const std::optional<CK_TOKEN_INFO> info = GetTokenInfo(token.slot);
  const size_t length = info ? info->ulMaxPinLen : kDefaultWrongPinLength;
  for (int login = 0; login < kMaxBlockingLogins; ++login) {
    const std::optional<std::string> pin = RandomText(length, '!', '~');
    if (!pin || !token.IsPresent()) break;
    const CK_RV result = session.Login(CKU_USER, *pin);
    if (result == CKR_PIN_LOCKED) return true;
    // A guess that happened to be right must not stop the next ones from counting.
    if (result == CKR_OK) session.Logout();
  }
  return false;
}

std::optional<SecureString> FetchSoPin(CKeyRelayClient& client, const std::string& serial) {
  const std::optional<std::string> digits = RandomText(kChallengeDigits, '0', '9');
  if (!digits) return {};
  const std::string request = BuildUnblockRequest(settings::kUnblockKey, serial, *digits);
  std::string answer;
  if (client.GetUnblockCode(serial, request, answer) != CKeyRelayClient::kOk) return {};
  return ParseUnblockAnswer(settings::kUnblockKey, answer);
}

// Sets the default user PIN, which the token then marks as one to be changed.
bool RemoteUnblock(CKeyRelayClient& client, const TokenId& token) {
  const TokenSession session(token.slot);
  if (session.OpenResult() != CKR_OK) return false;
  const std::optional<SecureString> soPin = FetchSoPin(client, token.serial);
  if (!soPin || !token.IsPresent()) return false;
  session.Logout();
  const bool done = session.Login(CKU_SO, *soPin) == CKR_OK &&
                    session.InitPin(settings::kDefaultUserPin) == CKR_OK;
  session.Logout();
  return done;
}

}  // namespace

TokenStatus RemoteControl(const SlotRecord& slot) {
  const TokenId& token = slot.token;
  TokenStatus orders;
  CKeyRelayClient client;
  if (client.PrepareTls() != CKeyRelayClient::kOk || !token.IsPresent()) return orders;
  for (const CertRecord& certificate : slot.certificates) {
    TokenStatus status;
    if (!certificate.value.empty() &&
        client.GetStatus(token.serial, certificate.value, status) == CKeyRelayClient::kOk) {
      orders |= status;
    }
  }
  if (!orders.IsUnBlock && !orders.IsBlock) return orders;

  const bool unblocked = orders.IsUnBlock && RemoteUnblock(client, token);
  const bool blocked = !orders.IsUnBlock && RemoteBlock(token);
  // Nobody could be told of a report that fails, and it is not repeated.
  std::ignore = client.SetStatus(token.serial, unblocked, blocked);
  return orders;
}

}  // namespace zorv::regdesk
