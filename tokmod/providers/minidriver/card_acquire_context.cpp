// The minidriver's one export, which hands the host all the other entry points.

#include "base/text.h"
#include "settings.h"
#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"
#include "tokmod/providers/minidriver/card_agreements.h"
#include "tokmod/providers/minidriver/card_containers.h"
#include "tokmod/providers/minidriver/card_files.h"
#include "tokmod/providers/minidriver/card_pins.h"
#include "tokmod/providers/minidriver/card_private_keys.h"
#include "tokmod/providers/minidriver/card_properties.h"

namespace zorv::tokmod {
namespace {

DWORD WINAPI CardDeleteContext(CARD_DATA* card) {
  return GuardCardEntry([&]() -> DWORD {
    // A version-4 host may have taken its record apart by now.
    if (!card || card->dwVersion != 4) RETURN_IF_FAILED(CheckCardData(card));
    MinidriverRegistry& registry = MinidriverRegistry::Instance();
    if (!registry.Find(ContextIdOf(*card))) return SCARD_E_INVALID_PARAMETER;
    registry.Remove(ContextIdOf(*card));
    card->pvVendorSpecific = nullptr;
    return ERROR_SUCCESS;
  });
}

// The host's record ends with the last member of its version.
void InstallCallbacks(CARD_DATA& card) {
  card.pfnCardDeleteContext = CardDeleteContext;
  card.pfnCardQueryCapabilities = CardCallback<CardQueryCapabilities>;
  card.pfnCardDeleteContainer = CardCallback<CardDeleteContainer>;
  card.pfnCardCreateContainer = CardCallback<CardCreateContainer>;
  card.pfnCardGetContainerInfo = CardCallback<CardGetContainerInfo>;
  card.pfnCardAuthenticatePin = CardCallback<CardAuthenticatePin>;
  card.pfnCardGetChallenge = CardCallback<CardGetChallenge>;
  card.pfnCardAuthenticateChallenge = CardCallback<CardAuthenticateChallenge>;
  card.pfnCardUnblockPin = CardCallback<CardUnblockPin>;
  card.pfnCardChangeAuthenticator = CardCallback<CardChangeAuthenticator>;
  card.pfnCardDeauthenticate = CardCallback<CardDeauthenticate>;
  card.pfnCardCreateDirectory = CardCallback<CardCreateDirectory>;
  card.pfnCardDeleteDirectory = CardCallback<CardDeleteDirectory>;
  card.pvUnused3 = card.pvUnused4 = nullptr;
  card.pfnCardCreateFile = CardCallback<CardCreateFile>;
  card.pfnCardReadFile = CardCallback<CardReadFile>;
  card.pfnCardWriteFile = CardCallback<CardWriteFile>;
  card.pfnCardDeleteFile = CardCallback<CardDeleteFile>;
  card.pfnCardEnumFiles = CardCallback<CardEnumFiles>;
  card.pfnCardGetFileInfo = CardCallback<CardGetFileInfo>;
  card.pfnCardQueryFreeSpace = CardCallback<CardQueryFreeSpace>;
  card.pfnCardQueryKeySizes = CardCallback<CardQueryKeySizes>;
  card.pfnCardSignData = CardCallback<CardSignData>;
  card.pfnCardRSADecrypt = CardCallback<CardRSADecrypt>;
  if (card.dwVersion < 5) return;
  card.pfnCspGetDHAgreement = nullptr;
  if (card.dwVersion < 6) return;
  card.pfnCardGetChallengeEx = CardCallback<CardGetChallengeEx>;
  card.pfnCardAuthenticateEx = CardCallback<CardAuthenticateEx>;
  card.pfnCardChangeAuthenticatorEx = CardCallback<CardChangeAuthenticatorEx>;
  card.pfnCardDeauthenticateEx = CardCallback<CardDeauthenticateEx>;
  card.pfnCardGetContainerProperty = CardCallback<CardGetContainerProperty>;
  card.pfnCardSetContainerProperty = CardCallback<CardSetContainerProperty>;
  card.pfnCardGetProperty = CardCallback<CardGetProperty>;
  card.pfnCardSetProperty = CardCallback<CardSetProperty>;
}

void InstallAgreementCallbacks(CARD_DATA& card) {
  card.pfnCardConstructDHAgreement = CardCallback<CardConstructDHAgreement>;
  if (card.dwVersion < 5) return;
  card.pfnCardDeriveKey = CardCallback<CardDeriveKey>;
  card.pfnCardDestroyDHAgreement = CardCallback<CardDestroyDHAgreement>;
}

DWORD CheckAtr(ByteView atr) {
  if (atr.size() != settings::kCardAtr.size()) return SCARD_E_INVALID_PARAMETER;
  for (size_t i = 0; i < atr.size(); ++i) {
    if ((atr[i] ^ settings::kCardAtr[i]) & settings::kCardAtrMask[i]) return SCARD_E_UNKNOWN_CARD;
  }
  return ERROR_SUCCESS;
}

DWORD ReadReaderName(SCARDHANDLE card, std::wstring& readerName) {
  wchar_t names[MAX_PATH] = {};
  BYTE atr[128];
  DWORD namesSize = std::size(names), atrSize = sizeof atr, state = 0, protocol = 0;
  RETURN_IF_FAILED(SCardStatusW(card, names, &namesSize, &state, &protocol, atr, &atrSize));
  readerName = UpToZero(names, std::size(names));
  return ERROR_SUCCESS;
}

// The host may have seen the card arrive a moment before our own monitor does.
SlotPtr AwaitSlot(const SlotManager& slots, const std::wstring& readerName) {
  constexpr DWORD kPatienceMs = 2000, kPollMs = 20;
  for (DWORD waited = 0;; waited += kPollMs) {
    const SlotPtr slot = slots.GetSlot(slots.FindSlotByReader(readerName));
    if (slot && slot->HasToken()) return slot;
    if (waited >= kPatienceMs) return nullptr;
    Sleep(kPollMs);
  }
}

DWORD AcquireContext(CARD_DATA* card, DWORD flags) {
  if (flags != 0) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(CheckCardData(card));
  RETURN_IF_FAILED(CheckAtr({card->pbAtr, card->cbAtr}));
  InstallCallbacks(*card);
  const auto slots = GetSlotManager();
  if (!slots) return SCARD_E_UNEXPECTED;
  std::wstring readerName;
  RETURN_IF_FAILED(ReadReaderName(card->hScard, readerName));

  MinidriverRegistry& registry = MinidriverRegistry::Instance();
  const MinidriverContextPtr earlier = registry.Find(ContextIdOf(*card));
  if (earlier && earlier->LiveSlot()) return ERROR_SUCCESS;

  InstallAgreementCallbacks(*card);
  const SlotPtr slot = AwaitSlot(*slots, readerName);
  if (!slot) return SCARD_E_UNEXPECTED;
  RETURN_IF_FAILED(MapToCardError(CardSlotLock(slot, *card).Result()));
  const uintptr_t id = registry.Register(std::make_shared<MinidriverContext>(slot));
  if (earlier) registry.Remove(ContextIdOf(*card));
  card->pvVendorSpecific = reinterpret_cast<void*>(id);
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" DWORD WINAPI CardAcquireContext(CARD_DATA* card, DWORD flags) {
  return GuardCardEntry([&] { return AcquireContext(card, flags); });
}

}  // namespace zorv::tokmod
