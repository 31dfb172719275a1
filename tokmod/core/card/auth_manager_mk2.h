#pragma once

#include "tokmod/core/card/card_session.h"
#include "tokmod/core/card/pin_flags.h"

namespace zorv::tokmod {

// The card never sees a PIN: it holds the PIN's key, and a login enciphers its challenge.
class AuthManagerMk2 final : public IAuthManager {
 public:
  AuthManagerMk2(IToken& token, CardSession& session, LoginState& login)
      : token_(token), session_(session), login_(login) {}

  CK_RV UserTypeToPinId(CK_USER_TYPE type, PinId& id) const override;
  CK_RV InternalTypeToPinId(CK_ULONG type, PinId& id) const override;
  CK_RV Login(PinId id, ByteView key) override;
  CK_RV GetChallenge(MutableByteView challenge) override;
  CK_RV RefreshChallenge() override;
  CK_RV Authenticate(PinId id, ByteView cryptogram) override;
  void Logout(PinId id) override;
  void LogoutAll() override { login_.LogoutAll(); }
  CK_RV ChangePin(PinId id, ByteView oldKey, ByteView newKey) override;
  CK_RV SetPin(PinId id, ByteView key) override;
  CK_RV SetPinFromCache(PinId id, uint8_t limit, uint8_t remaining) override;
  SecureBytes GetCachedPin() const override { return login_.Key(); }
  CK_RV SettlePinFlags() override;
  CK_RV GetPinInfo(PinId id, PinInfo& info) const override;
  CK_RV GetMaxRetries(PinId id, CK_ULONG& tries) override;
  CK_RV GetRemainingRetries(PinId id, CK_ULONG& tries) override;

 private:
  using PinCheck = std::function<StatusWord()>;
  using FlagsChange = std::function<CK_FLAGS(CK_FLAGS)>;

  CK_RV Verify(PinRole role, const PinCheck& check, const CardSession::Sequence& then = {});
  CK_RV LogIn(PinRole role, ByteView key, const PinCheck& check);
  CK_RV OnRefused(PinRole role, StatusWord refusal);
  std::optional<unsigned> GetPinRetries(PinRole role);
  CK_RV ReadRetryLimit(PinRole role, uint8_t& limit);
  // Settles a change whose new key the card may or may not have taken, without a try spent.
  CK_RV SettleChange(PinRole role, ByteView oldKey, ByteView newKey);
  // `answer` gets the card's word, once the key has been sent.
  CK_RV InstallPinKey(PinRole role, ByteView key, uint8_t limit, uint8_t remaining,
                      std::optional<StatusWord>* answer = nullptr);
  // A change that cannot be written puts the flags in doubt, for SettlePinFlags to take what the
  // card's counters decide from the card again. The rest of it, which no card tells, waits for
  // the next write in this process and goes with it, unless another process has written the
  // flags meanwhile.
  CK_RV UpdatePinFlags(const FlagsChange& change);
  CK_RV WritePinFlags(const FlagsChange& change);

  IToken& token_;
  CardSession& session_;
  LoginState& login_;
  // Another process may have left warnings that the card no longer bears out.
  bool warningsUnchecked_ = true;
  // A write that failed here may have left any of them behind the card.
  bool flagsInDoubt_ = false;
  // What a write that failed was to set and clear, apart from the warnings.
  struct PendingFlags {
    CK_FLAGS set = 0, clear = 0;
    CK_FLAGS computedFrom = 0, written = 0;

    bool Holds(CK_FLAGS card) const {
      const CK_FLAGS flags = card & ~kPinWarnings;
      return flags == computedFrom || flags == written;
    }
  };
  std::optional<PendingFlags> pending_;
};

}  // namespace zorv::tokmod
