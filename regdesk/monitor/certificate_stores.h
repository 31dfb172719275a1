#pragma once

#include "regdesk/monitor/slot_record.h"

// The current user's certificate stores. Failures are silent.
namespace zorv::regdesk {

// A certificate with a key goes to "MY", and names the container by which our provider finds that
// key. The others go to "Root", "CA" or "ADDRESSBOOK", and stay there for good.
void RegisterCertificate(const std::wstring& reader, const CertRecord& certificate);

// Removes from "MY" whatever names this certificate's key.
void UnregisterCertificate(const std::wstring& reader, const CertRecord& certificate);

// Removes from "MY" whatever names our provider, whoever put it there.
void RemoveAllTokenCertificates();

}  // namespace zorv::regdesk
