#include "tokmod/pkcs11/active_operations.h"

namespace zorv::tokmod {
namespace {

AlgOperation PlainForm(AlgOperation kind) {
  return kind == ALG_OP_SIGN_RECOVER     ? ALG_OP_SIGN
         : kind == ALG_OP_VERIFY_RECOVER ? ALG_OP_VERIFY
                                         : kind;
}

// The first may start whenever the second is active, and then replaces one of its own kind.
constexpr std::pair<AlgOperation, AlgOperation> kAdmittedBeside[] = {
    {ALG_OP_DECRYPT, ALG_OP_DIGEST}, {ALG_OP_DECRYPT, ALG_OP_VERIFY},
    {ALG_OP_DIGEST, ALG_OP_ENCRYPT}, {ALG_OP_DIGEST, ALG_OP_DECRYPT},
    {ALG_OP_SIGN, ALG_OP_ENCRYPT},   {ALG_OP_SIGN_RECOVER, ALG_OP_ENCRYPT},
    {ALG_OP_VERIFY, ALG_OP_DIGEST},  {ALG_OP_VERIFY_RECOVER, ALG_OP_DECRYPT},
};

}  // namespace

bool ActiveOperations::Admits(AlgOperation kind) const {
  return IsIdle() || kind == ALG_OP_ENCRYPT ||
         std::ranges::any_of(kAdmittedBeside, [&](const auto& pair) {
           return pair.first == kind && IsActive(pair.second);
         });
}

Operation* ActiveOperations::Find(AlgOperation kind) {
  const auto found = operations_.find(kind);
  return found == operations_.end() ? nullptr : &found->second;
}

Operation* ActiveOperations::SoleSignOrDecrypt() {
  if (search || operations_.size() != 1 || !(IsActive(ALG_OP_SIGN) || IsActive(ALG_OP_DECRYPT)))
    return nullptr;
  return &operations_.begin()->second;
}

void ActiveOperations::End(AlgOperation kind) {
  std::erase_if(operations_,
                [&](const auto& entry) { return PlainForm(entry.first) == PlainForm(kind); });
}

bool ActiveOperations::IsActive(AlgOperation plainKind) const {
  return std::ranges::any_of(
      operations_, [&](const auto& entry) { return PlainForm(entry.first) == plainKind; });
}

}  // namespace zorv::tokmod
