// A verify context of the CryptoAPI provider, acquired and released through advapi32, against
// Wine's software provider. Applications open one for every small job, so none of them may stall.

#include <chrono>

#include "base/win32.h"
#include "bench/timing.h"

namespace zorv::bench {
namespace {

constexpr char kProviderName[] = "ZORV-CA Kel PKI Token CSP v1.0";
constexpr double kStallMs = 100;

void ComeAndGo(const char* name, DWORD type) {
  HCRYPTPROV provider = 0;
  Require(CryptAcquireContextA(&provider, nullptr, name, type, CRYPT_VERIFYCONTEXT | CRYPT_SILENT));
  BYTE random[16];
  Require(CryptGenRandom(provider, sizeof random, random));
  Require(CryptReleaseContext(provider, 0));
}

void Ours() { ComeAndGo(kProviderName, PROV_RSA_FULL); }
void Soft() { ComeAndGo(MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES); }

// The longest of many cycles, after the first, which starts the library's reader monitor.
double SlowestMs() {
  Ours();
  double slowest = 0;
  for (int cycle = 0; cycle < 50; ++cycle) {
    const auto start = std::chrono::steady_clock::now();
    Ours();
    const std::chrono::duration<double, std::milli> taken =
        std::chrono::steady_clock::now() - start;
    slowest = std::max(slowest, taken.count());
  }
  return slowest;
}

int Run() {
  const double slowest = SlowestMs();
  const std::vector<double> ms = Race(20, {Ours, Soft});
  std::puts("verify context, ms     ours    soft  slowest of ours");
  std::printf("acquire and release %7.2f %7.2f %16.2f  %s\n", ms[0], ms[1], slowest,
              slowest < kStallMs ? "ok" : "STALLS");
  return slowest < kStallMs ? 0 : 1;
}

}  // namespace
}  // namespace zorv::bench

int main() { return zorv::bench::Run(); }
