#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace zorv::bench {

// A benchmark whose work fails has measured nothing.
inline void Require(bool succeeded) {
  if (succeeded) return;
  std::puts("error: a measured operation failed");
  std::exit(2);
}

// Milliseconds per call of each contender. They take turns and each keeps its best round, so that
// other load on the machine favours none.
inline std::vector<double> Race(int callsPerRound,
                                const std::vector<std::function<void()>>& contenders) {
  constexpr int kRounds = 15;
  std::vector<double> best(contenders.size(), 1e30);
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < contenders.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      for (int call = 0; call < callsPerRound; ++call) contenders[i]();
      const std::chrono::duration<double, std::milli> taken =
          std::chrono::steady_clock::now() - start;
      best[i] = std::min(best[i], taken.count() / callsPerRound);
    }
  }
  return best;
}

}  // namespace zorv::bench
