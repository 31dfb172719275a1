// The simulator: serves cards and readers to every process of one installation, over loopback.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <thread>

#include "simulator/service/request.h"

namespace zorv::simulator {
namespace {

// Reads the verb first, so the function it calls finds its own first argument next.
Fields Dispatch(Request request) {
  const std::string verb = request.Text();
  for (const Verbs* verbs : {&kPcscVerbs, &kControlVerbs}) {
    if (verbs->contains(verb)) return verbs->at(verb)(request);
  }
  throw std::invalid_argument("unknown request " + verb);
}

// A failure midway discards the results so far. A ScardError is an enum and no std::exception, so
// it has its own handler, and goes out in decimal: InvalidHandle, 0x80100003, as 2148532227.
std::string Answer(Request request) try {
  std::string line = "0";
  for (const std::string& result : Dispatch(std::move(request))) line += '\t' + result;
  return line;
} catch (ScardError error) {
  return std::to_string(static_cast<uint32_t>(error));
} catch (const std::exception& error) {
  return std::string("error\t") + error.what();
}

// Empty at the end of the stream.
Fields ReadFields(FILE* stream) {
  // Starts with one empty field, so a blank line differs from the empty result that marks the end.
  Fields fields(1);
  for (int c; (c = std::getc(stream)) != '\n';) {
    if (c == EOF) return {};
    c == '\t' ? void(fields.emplace_back()) : fields.back().push_back(c);
  }
  return fields;
}

void Serve(ResourceManager& manager, int connection) {
  const int on = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Closes the connection when Serve returns. The pointer also identifies this client as the owner
  // of its contexts.
  const std::unique_ptr<FILE, int (*)(FILE*)> stream(fdopen(connection, "r"), std::fclose);
  for (Fields fields; !(fields = ReadFields(stream.get())).empty();) {
    std::unique_lock lock(manager.mutex);
    const std::string line = Answer({manager, stream.get(), std::move(fields)}) + '\n';
    manager.Announce();
    // Unlocked before sending, so a client that is slow to read holds up no other.
    lock.unlock();
    send(connection, line.data(), line.size(), MSG_NOSIGNAL);
  }
  const std::lock_guard lock(manager.mutex);
  // Done while the stream is still open, so no new connection can have the same pointer as its
  // owner yet.
  manager.ReleaseOwner(stream.get());
  manager.Announce();
}

int Run() {
  sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t size = sizeof address;
  auto* genericAddress = reinterpret_cast<sockaddr*>(&address);
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The address names no port, so the system picks one and getsockname reads it back for the line
  // below.
  if (bind(listener, genericAddress, size) || listen(listener, SOMAXCONN) ||
      getsockname(listener, genericAddress, &size)) {
    std::perror("simulator");
    return 1;
  }
  std::printf("ZORV_SIMULATOR_PORT=%d\n\n", ntohs(address.sin_port));
  std::fflush(stdout);

  ResourceManager manager;
  while (true) {
    const int connection = accept(listener, nullptr, nullptr);
    // The detached threads can keep a reference to manager because this loop never ends.
    if (connection >= 0) std::thread(Serve, std::ref(manager), connection).detach();
  }
}

}  // namespace
}  // namespace zorv::simulator

int main() { return zorv::simulator::Run(); }
