#pragma once

#include <map>
#include <optional>

#include "tokmod/mechanisms/alg_factory.h"
#include "tokmod/pkcs11/object_search.h"

namespace zorv::tokmod {

// A cryptographic operation between its Init and its end.
struct Operation {
  // What CKA_ALWAYS_AUTHENTICATE asks for: a login of this operation's own.
  enum class ContextLogin { kNotNeeded, kPending, kDone };

  std::unique_ptr<AlgMultiPart> alg;
  ObjPtr key;  // Null for a digest.
  ContextLogin contextLogin = ContextLogin::kNotNeeded;
  bool usesCard = true;  // False when only software works on it.
};

// What a session is in the middle of: at most one search, and one operation of each kind.
class ActiveOperations {
 public:
  bool IsIdle() const { return operations_.empty() && !search; }

  // Whether an operation of this kind may start beside those that are active.
  bool Admits(AlgOperation kind) const;

  // Null when none of that kind is active.
  Operation* Find(AlgOperation kind);

  // The signature or decryption, when nothing else is active.
  Operation* SoleSignOrDecrypt();

  void Start(AlgOperation kind, Operation operation) { operations_[kind] = std::move(operation); }
  // A recover form and its plain form end together.
  void End(AlgOperation kind);

  std::optional<ObjectSearch> search;

 private:
  bool IsActive(AlgOperation plainKind) const;

  std::map<AlgOperation, Operation> operations_;
};

}  // namespace zorv::tokmod
