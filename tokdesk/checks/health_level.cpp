#include "tokdesk/checks/check_results.h"
#include "tokdesk/token/token_inventory.h"

namespace zorv::tokdesk {
namespace {

constexpr CheckFlags kSeriousIntegrity = CHK_REGISTRY_CORRUPT | CHK_FILES_MISSING;
constexpr CheckFlags kSeriousPkcs11 =
    CHK_USER_PIN_LOCKED | CHK_SO_PIN_LOCKED | CHK_CSP_CORRUPT | CHK_REGDESK_NOT_RUNNING;
constexpr CheckFlags kSeriousCertificates = CHK_TOKEN_ERROR | CHK_CERT_EXPIRED;
constexpr CheckFlags kMinorContainers =
    CHK_UNKNOWN_OBJECTS | CHK_CONTAINER_NO_PUBLIC_KEY | CHK_CONTAINER_NO_PRIVATE_KEY;

bool SeriousOutsideTheContainers(const CheckResults& results) {
  return (results.integrity & kSeriousIntegrity) || (results.pkcs11AndCsp & kSeriousPkcs11) ||
         (results.certificates & kSeriousCertificates) ||
         (results.tokenState & CHK_CONTAINER_NO_CERTIFICATE);
}

}  // namespace

HealthLevel HomeHealthLevel(const CheckResults& results) {
  if (SeriousOutsideTheContainers(results) || results.tokenState == CHK_TOKEN_ERROR)
    return HEALTH_SERIOUS;
  const bool minor =
      (results.pkcs11AndCsp & CHK_USER_PIN_TO_CHANGE) ||
      (results.certificates & (CHK_CERT_NOT_YET_VALID | CHK_CERT_EXPIRING | CHK_NO_CERTIFICATE)) ||
      (results.tokenState & kMinorContainers) || results.version == CHK_UPDATE_AVAILABLE;
  return minor ? HEALTH_MINOR : HEALTH_NO_PROBLEM;
}

HealthLevel ToolsHealthLevel(const CheckResults& results) {
  if (SeriousOutsideTheContainers(results) || (results.tokenState & CHK_TOKEN_ERROR))
    return HEALTH_SERIOUS;
  const bool minor = (results.pkcs11AndCsp & CHK_USER_PIN_TO_CHANGE) ||
                     (results.certificates & (CHK_CERT_NOT_YET_VALID | CHK_CERT_EXPIRING)) ||
                     (results.tokenState & kMinorContainers) ||
                     (results.version & CHK_UPDATE_AVAILABLE);
  return minor ? HEALTH_MINOR : HEALTH_NO_PROBLEM;
}

}  // namespace zorv::tokdesk
