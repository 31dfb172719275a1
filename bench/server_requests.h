#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/win32.h"

namespace zorv::bench {

// Counts the Wine server requests that the calling thread sends, in the trace that the server
// writes when it runs with -d (scripts/run --trace-server). Each request is one line,
// "<thread>: <name>( <arguments> )", written before it is answered; its reply line reads
// "<thread>: <name>() = <status>". A close of a handle that nobody holds brackets each call, so
// that the count needs no clock and no other thread's requests enter it.
class ServerRequests {
 public:
  // Empty when the server writes no trace.
  static std::optional<ServerRequests> FromEnvironment() {
    const char* path = std::getenv("ZORV_SERVER_TRACE");
    if (!path) return std::nullopt;
    FILE* trace = std::fopen(path, "rb");
    if (!trace) return std::nullopt;
    return ServerRequests(trace);
  }

  ServerRequests(ServerRequests&& other) noexcept : trace_(std::exchange(other.trace_, nullptr)) {}
  ~ServerRequests() {
    if (trace_) std::fclose(trace_);
  }

  // The median of the requests of `calls` calls of `work`, each between marks of its own; empty
  // when the trace did not show the marks. A request that waits for another process's answer can
  // add a few to one call, and the median leaves those out.
  std::optional<double> PerCall(int calls, const std::function<void()>& work) {
    const std::string thread = ThreadPrefix();
    for (int call = 0; call < calls; ++call) {
      Mark();
      work();
      Mark();
    }
    const std::string mark = thread + "close_handle( handle=" + kMarkText;
    std::vector<int> counts;
    bool inside = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (counts.size() < static_cast<size_t>(calls) || inside) {
      const std::optional<std::string> line = NextLine(deadline);
      if (!line) return std::nullopt;
      if (line->rfind(thread, 0) != 0 || !IsRequest(*line)) continue;
      if (line->rfind(mark, 0) == 0) {
        inside = !inside;
        if (inside) counts.push_back(0);
      } else if (inside) {
        ++counts.back();
      }
    }
    std::ranges::sort(counts);
    return counts[counts.size() / 2];
  }

 private:
  // No handle has this value: handles are multiples of 4 far below it.
  static constexpr uintptr_t kMark = 0x7ACE0000;
  static constexpr const char* kMarkText = "7ace0000";

  explicit ServerRequests(FILE* trace) : trace_(trace) {
    std::fseek(trace_, 0, SEEK_END);  // Only what comes from here on counts.
  }

  static std::string ThreadPrefix() {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%04lx: ", GetCurrentThreadId());
    return prefix;
  }

  // "name( ...": a reply has "name() = ...", other notes have "*" or a space after the prefix.
  static bool IsRequest(const std::string& line) {
    const size_t name = line.find(": ") + 2, open = line.find('(', name);
    return open != std::string::npos && open + 1 < line.size() && line[open + 1] == ' ' &&
           line.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789", name) == open;
  }

  static void Mark() { CloseHandle(reinterpret_cast<HANDLE>(kMark)); }

  // The next whole line that the server has written, waiting for it until the deadline.
  std::optional<std::string> NextLine(std::chrono::steady_clock::time_point deadline) {
    std::string line;
    while (true) {
      const int c = std::fgetc(trace_);
      if (c == '\n') return line;
      if (c != EOF) {
        line.push_back(static_cast<char>(c));
        continue;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::clearerr(trace_);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  FILE* trace_;
};

}  // namespace zorv::bench
