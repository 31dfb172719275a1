#pragma once

#include <cstddef>

namespace zorv::tokmod {

// In bytes of the PIN as the caller gives it.
struct PinLengthRange {
  size_t min;
  size_t max;

  constexpr bool Contains(size_t length) const { return min <= length && length <= max; }
};

// How the library names itself to Windows, to its callers and in its kernel objects.
struct IdentityStrings {
  static constexpr wchar_t kKernelObjectGuid[] = L"898EF222-E6A1-4f70-B9DE-CF40A132E835";
  static constexpr wchar_t kCspName[] = L"ZORV-CA Kel PKI Token CSP v1.0";
  static constexpr wchar_t kKspName[] = L"Quorvel Key Storage Provider V1.0";
  static constexpr wchar_t kLibraryFileName[] = L"tokmod.dll";
  static constexpr wchar_t kLibraryDescription[] = L"ZORV-CA PKCS#11 Library.";
  static constexpr wchar_t kLibraryManufacturer[] = L"Veltrano Technology Sdn.Bhd";
  static constexpr wchar_t kTokenManufacturer[] = L"Veltrano Technology Sdn.Bhd";
  static constexpr wchar_t kTokenModel[] = L"ZORV-CA Token";
  static constexpr wchar_t kProductKey[] = L"SOFTWARE\\ZORV-CA\\ZORV-CA Kel Token Manager";
  static constexpr wchar_t kLanguageFileStem[] = L"lang\\tokmod";
  static constexpr PinLengthRange kUserPinLength{8, 12};
  static constexpr PinLengthRange kSoPinLength{8, 12};
};

}  // namespace zorv::tokmod
