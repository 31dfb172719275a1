#pragma once

namespace zorv::tokmod {

// What the wrappers of kernel objects answer; the layers above choose their own codes for these.
enum class [[nodiscard]] PlatformResult{
    kOk, kAlreadyThere, kOpenFailed, kBadArgument, kNoHandle, kFailed, kTableFull,
};

}  // namespace zorv::tokmod
