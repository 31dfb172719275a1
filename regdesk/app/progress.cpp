/*
 * Decides what an event from the token library leads to: a table gives the balloon's text, and a
 * separate rule says whether the certificates are read again and on which side of the balloon. The
 * two answers are independent, and both functions depend on nothing but their arguments and, for
 * the text, the language table.
 */
#include "regdesk/app/progress.h"

#include <optional>

#include "tokdesk/common/language_table.h"

namespace zorv::regdesk {
namespace {

// Holds no class, which ProgressText takes as a match for whatever data comes with the event.
constexpr std::optional<CK_OBJECT_CLASS> kAny;

constexpr struct {
  CK_ULONG event;
  std::optional<CK_OBJECT_CLASS> objectClass;
  desk::LangText text;
} kBalloons[] = {
    {E_EVENT_OBJECT_CREATE_BEGIN, CKO_CERTIFICATE, {20010, L"Saving certificate, please wait..."}},
    {E_EVENT_OBJECT_CREATE_BEGIN, CKO_PUBLIC_KEY, {20011, L"Saving public key, please wait..."}},
    {E_EVENT_OBJECT_CREATE_BEGIN, CKO_PRIVATE_KEY, {20012, L"Saving private key, please wait..."}},
    {E_EVENT_OBJECT_CREATE_DONE, CKO_CERTIFICATE, {20013, L"Saving certificate successfully!"}},
    {E_EVENT_OBJECT_CREATE_DONE, CKO_PUBLIC_KEY, {20014, L"Saving public key successfully!"}},
    {E_EVENT_OBJECT_CREATE_DONE, CKO_PRIVATE_KEY, {20015, L"Saving private key successfully!"}},
    {E_EVENT_OBJECT_CREATE_FAILED, CKO_CERTIFICATE, {20016, L"Failed to save certificate!"}},
    {E_EVENT_OBJECT_CREATE_FAILED, CKO_PUBLIC_KEY, {20017, L"Failed to save public key!"}},
    {E_EVENT_OBJECT_CREATE_FAILED, CKO_PRIVATE_KEY, {20018, L"Failed to save private key!"}},
    {E_EVENT_KEY_PAIR_GEN_BEGIN, kAny, {20001, L"Generating key pair, please wait..."}},
    {E_EVENT_KEY_PAIR_GEN_DONE, kAny, {20002, L"Generate key pair successfully!"}},
    {E_EVENT_KEY_PAIR_GEN_FAILED, kAny, {20003, L"Generating key pair failed!"}},
    {E_EVENT_TOKEN_FORMAT_BEGIN, kAny, {20004, L"Private initializing token, please wait..."}},
    {E_EVENT_TOKEN_FORMAT_DONE, kAny, {20005, L"Token is initialized successfully!"}},
    {E_EVENT_TOKEN_FORMAT_FAILED, kAny, {20006, L"Initialize token failed!"}},
    {E_EVENT_TOKEN_INIT_BEGIN, kAny, {20007, L"Initializing token, please wait..."}},
    {E_EVENT_TOKEN_INIT_DONE, kAny, {20008, L"Token is initialized successfully!"}},
    {E_EVENT_TOKEN_INIT_FAILED, kAny, {20009, L"Initialize token failed!"}},
};

}  // namespace

std::wstring ProgressText(CK_ULONG event, CK_ULONG data) {
  for (const auto& row : kBalloons) {
    // For a kAny row value_or yields data itself, so the comparison holds. A row with a class
    // needs that class: E_EVENT_OBJECT_CREATE_DONE with CKO_SECRET_KEY matches no row and gets no
    // balloon.
    if (row.event == event && row.objectClass.value_or(data) == data) return GetLangText(row.text);
  }
  return {};
}

// A stored certificate is told of at once; a token made anew once its certificates are known.
Refresh RefreshFor(CK_ULONG event, CK_ULONG data) {
  if (event == E_EVENT_OBJECT_CREATE_DONE && data == CKO_CERTIFICATE) return Refresh::kAfterBalloon;
  // Data does not count here, so an object of whatever class that is destroyed causes a refresh. A
  // newly stored key falls through to kNone.
  const bool changes = event == E_EVENT_OBJECT_DESTROYED || event == E_EVENT_TOKEN_FORMAT_DONE ||
                       event == E_EVENT_TOKEN_INIT_DONE;
  return changes ? Refresh::kBeforeBalloon : Refresh::kNone;
}

}  // namespace zorv::regdesk
