/*
 * Connects to a loopback TCP port named by an environment variable and trades one request line for
 * one answer line, with tabs between the fields. Whatever fails, from a missing variable to a lost
 * connection, ends as an empty answer.
 */
#include "simulator/winscard/connection.h"

namespace zorv::simulator {

Connection::Connection(const char* portVariable) {
  WSADATA winsock;
  const char* port = std::getenv(portVariable);
  if (!port || WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return;
  // A child process that inherited the socket would keep a dead parent's transactions alive.
  socket_.Reset(WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(std::atoi(port))};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    socket_.Reset();
  }
}

Fields Connection::Exchange(const Fields& request) {
  std::string line;
  for (const std::string& field : request) line += field + '\t';
  line.back() = '\n';
  if (send(socket_.Get(), line.data(), line.size(), 0) != static_cast<int>(line.size())) return {};

  // Starts with one empty field, since a tab opens the next: "0\t7\n" gives {"0", "7"}.
  Fields answer(1);
  for (char buffer[16384];;) {
    const int size = recv(socket_.Get(), buffer, sizeof buffer, 0);
    // An end or error before the newline voids the fields read so far.
    if (size <= 0) return {};
    for (char c : std::string_view(buffer, size)) {
      if (c == '\n') return answer;
      c == '\t' ? void(answer.emplace_back()) : answer.back().push_back(c);
    }
  }
}

}  // namespace zorv::simulator
