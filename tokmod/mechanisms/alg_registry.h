#pragma once

#include <map>
#include <memory>
#include <type_traits>
#include <utility>

#include "tokmod/mechanisms/alg.h"

namespace zorv::tokmod {

// Creators by mechanism and kind of operation. `Context` is what a creator is given.
template <typename... Context>
class AlgRegistry {
 public:
  using Creator = std::unique_ptr<Alg> (*)(Context...);

  struct Row {
    CK_MECHANISM_TYPE mechanism;
    Creator create;
  };

  // The creator of a class. One whose body is software is not given the context.
  template <typename Class>
  static std::unique_ptr<Alg> New([[maybe_unused]] Context... context) {
    if constexpr (std::is_constructible_v<Class, Context...>) {
      return std::make_unique<Class>(context...);
    } else {
      return std::make_unique<Class>();
    }
  }

  // Files the creator under the kind that its objects report, in place of any earlier one.
  void Register(CK_MECHANISM_TYPE mechanism, Creator create, Context... context) {
    creators_[{mechanism, create(context...)->GetOperation()}] = create;
  }

  // A new object, not yet initialised; null when there is no such row.
  std::unique_ptr<Alg> Create(CK_MECHANISM_TYPE mechanism, AlgOperation operation,
                              Context... context) const {
    const auto row = creators_.find({mechanism, operation});
    return row == creators_.end() ? nullptr : row->second(context...);
  }

 private:
  using AlgRegistryKey = std::pair<CK_MECHANISM_TYPE, AlgOperation>;

  std::map<AlgRegistryKey, Creator> creators_;
};

class IToken;
using SoftAlgRegistry = AlgRegistry<>;
using TokenAlgRegistry = AlgRegistry<IToken&>;
using SoftAlgCreator = SoftAlgRegistry::Creator;
using TokenAlgCreator = TokenAlgRegistry::Creator;

}  // namespace zorv::tokmod
