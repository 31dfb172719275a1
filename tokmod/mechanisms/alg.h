#pragma once

#include "base/bytes.h"
#include "include/cryptoki.h"
#include "tokmod/core/base/output_buffer.h"
#include "tokmod/core/objects/object.h"
#include "tokmod/mechanisms/alg_operation.h"

namespace zorv::tokmod {

// One mechanism doing one kind of operation, made by an AlgFactory. It belongs to one owner and has
// no lock. An on-card object points at its token without owning it: run it under the slot lock, and
// only while that token is in the slot.
//
// Each family has its own Init, which resets the object and may be repeated. Until one has
// succeeded, all work is refused with CKR_OPERATION_NOT_INITIALIZED. A size query or a short buffer
// (kBufferTooSmall) consumes nothing, and input and output may be the same memory.
class Alg {
 public:
  Alg(const Alg&) = delete;
  Alg& operator=(const Alg&) = delete;
  virtual ~Alg() = default;

  AlgOperation GetOperation() const { return operation_; }

  // The whole operation. Generation, derivation and import take no argument, wrapping only `out`
  // and unwrapping only `in`. Signatures are checked by AlgMultiPart::Verify.
  [[nodiscard]] CK_RV Execute(ByteView in = {}, OutputBuffer out = {}) {
    RETURN_IF_FAILED(Admit(in));
    return OnExecute(in, out);
  }

  // Execute into a vector of the right size, which must not hold `in`.
  template <typename Container>
  [[nodiscard]] CK_RV ExecuteInto(ByteView in, Container& out) {
    return CollectOutput(out, [&](OutputBuffer buffer) { return Execute(in, buffer); });
  }

 protected:
  explicit Alg(AlgOperation operation) : operation_(operation) {}

  // Runs the body of an Init and remembers whether it succeeded.
  template <typename Body>
  [[nodiscard]] CK_RV Initialize(Body body) {
    initialized_ = false;
    RETURN_IF_FAILED(body());
    initialized_ = true;
    return CKR_OK;
  }

  // Whether the object may work on these bytes.
  [[nodiscard]] CK_RV Admit(ByteView in = {}) const {
    if (!initialized_) return CKR_OPERATION_NOT_INITIALIZED;
    return in.data() || in.empty() ? CKR_OK : CKR_ARGUMENTS_BAD;
  }

  virtual CK_RV OnExecute(ByteView, OutputBuffer) { return kNotSupported; }

 private:
  const AlgOperation operation_;
  bool initialized_ = false;
};

}  // namespace zorv::tokmod
