#pragma once

#include <string>

#include "tokdesk/checks/check_results.h"

namespace zorv::tokdesk {

// What one press of Diagnose found.
struct DiagnosticRun {
  std::wstring time;          // UTC, "dd-mm-yyyy hh:mm:ss".
  std::wstring missingFiles;  // Each path followed by a comma.
  CheckResults results;
};

enum class DiagnosticItem { kIntegrity, kPkcs11AndCsp, kCertificates, kVersion };

// What went wrong with an item, block by block, each with its code. For the report, an item
// without a problem says so; otherwise its text is empty.
std::wstring BuildDetailText(const DiagnosticRun& run, DiagnosticItem item, bool forReport);

// Every item's text under a heading. Lines end in a line feed alone.
std::wstring BuildReport(const DiagnosticRun& run);

}  // namespace zorv::tokdesk
