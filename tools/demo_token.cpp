// Prepares a simulated token for development, and signs with it.

#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/client/identity.h"

using namespace zorv;
using namespace zorv::client;

namespace {

constexpr char kUsage[] =
    "Usage: demo_token format                           erase the token; add a key and "
    "certificate; print the PINs\n"
    "       demo_token sign FILE SIGNATURE CERTIFICATE  sign FILE, and write the other two\n";

CK_SLOT_ID OnlyToken() {
  InitializeOnce();
  const auto slots = SlotsWithToken();
  if (slots.size() != 1) throw std::runtime_error("exactly one token must be inserted");
  return slots.front();
}

Bytes Load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(file), {}};
}

void Save(const std::string& path, ByteView content) {
  std::ofstream file(path, std::ios::binary);
  if (!(file << AsText(content)).flush()) throw std::runtime_error("cannot write " + path);
}

void Format() {
  const CK_SLOT_ID slot = OnlyToken();
  Require(FormatToken(slot));
  const TokenSession session(slot);
  Require(session.Login());
  AddIdentity(session);
  std::cout << "user PIN " << kUserPin << ", SO PIN " << kSoPin << '\n';
}

void Sign(const std::string& file, const std::string& signature, const std::string& certificate) {
  const TokenSession session(OnlyToken(), 0);
  Require(session.Login());
  Save(signature, session.Sign({CKM_SHA256_RSA_PKCS}, session.FindOne(Attributes(CKO_PRIVATE_KEY)),
                               Load(file)));
  Save(certificate, session.Get(session.FindOne(Attributes(CKO_CERTIFICATE)), CKA_VALUE));
}

}  // namespace

int main(int argc, char** argv) try {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "format") {
    Format();
  } else if (arguments.size() == 4 && arguments[0] == "sign") {
    Sign(arguments[1], arguments[2], arguments[3]);
  } else {
    std::cerr << kUsage;
    return 2;
  }
  return 0;
} catch (const std::exception& error) {
  std::cerr << "error: " << error.what() << '\n';
  return 1;
}
