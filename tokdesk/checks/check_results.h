#pragma once

#include <cstdint>
#include <string>

// What the health checks find: one flag word for each check, and how serious that is.
namespace zorv::tokdesk {

using CheckFlags = uint32_t;

// Install integrity.
inline constexpr CheckFlags CHK_REGISTRY_CORRUPT = 0x10;
inline constexpr CheckFlags CHK_FILES_MISSING = 0x400;
// The PKCS#11 and CryptoAPI side.
inline constexpr CheckFlags CHK_USER_PIN_LOCKED = 0x1;
inline constexpr CheckFlags CHK_SO_PIN_LOCKED = 0x2;
inline constexpr CheckFlags CHK_CSP_CORRUPT = 0x4;
inline constexpr CheckFlags CHK_USER_PIN_TO_CHANGE = 0x10000;
inline constexpr CheckFlags CHK_REGDESK_NOT_RUNNING = 0x20000;
inline constexpr CheckFlags CHK_START_FAILED = CHK_REGDESK_NOT_RUNNING;
// Several checks: there is no current token.
inline constexpr CheckFlags CHK_NO_TOKEN = 0x20;
// The certificates. The container check also gives CHK_TOKEN_ERROR for a token that it cannot
// list, and the flags of CSlotToken::CheckContainers.
inline constexpr CheckFlags CHK_TOKEN_ERROR = 0x8;
inline constexpr CheckFlags CHK_CERT_EXPIRED = 0x40;
inline constexpr CheckFlags CHK_CERT_NOT_YET_VALID = 0x80;
inline constexpr CheckFlags CHK_CERT_EXPIRING = 0x100;
inline constexpr CheckFlags CHK_UNKNOWN_OBJECTS = 0x800;
inline constexpr CheckFlags CHK_NO_CERTIFICATE = 0x1000;
// The version check. An exception during it gives CHK_VERSION_EXCEPTION.
inline constexpr CheckFlags CHK_UPDATE_AVAILABLE = 0xB1200012;
inline constexpr CheckFlags CHK_VERSION_FAILED = 0x40000;
inline constexpr CheckFlags CHK_VERSION_EXCEPTION = 0x10;

struct CheckResults {
  CheckFlags integrity = 0;
  CheckFlags pkcs11AndCsp = 0;
  CheckFlags certificates = 0;
  CheckFlags tokenState = 0;
  CheckFlags version = 0;
};

enum HealthLevel { HEALTH_NO_PROBLEM = 0, HEALTH_MINOR = 1, HEALTH_SERIOUS = 2 };

// The Home page and the Diagnostic Tool rate a few results differently: Home counts a token
// without certificates as a minor problem, and the tool counts any container state with bit 0x8,
// and a version check that ended in an exception.
HealthLevel HomeHealthLevel(const CheckResults& results);
HealthLevel ToolsHealthLevel(const CheckResults& results);

// The main window's indicator picture for a level: 2 green, 1 amber, 0 red.
inline unsigned IndicatorImage(HealthLevel level) { return HEALTH_SERIOUS - level; }

}  // namespace zorv::tokdesk
