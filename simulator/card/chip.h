#pragma once

#include <optional>
#include <set>
#include <utility>

#include "simulator/card/memory.h"
#include "simulator/card/secure_channel.h"

namespace zorv::simulator {

enum class Channel { Aes, TripleDes, None, Refused };

struct Profile {
  bool HasSecureMessaging() const {
    return channel == Channel::Aes || channel == Channel::TripleDes;
  }

  Channel channel = Channel::Aes;
  bool newChannelKeepsLogin = false;
  uint8_t ioSizeKb = 1;
  std::optional<std::set<uint32_t>> mechanisms;  // else all
  Bytes atr;
};

// What a sequence of commands builds up, and a new channel clears.
struct Sequence {
  std::optional<uint16_t> selectedFile;
  Bytes challenge;
  std::optional<Command> securityEnvironment;
  Bytes hash;
};

// What a reset clears.
struct Session {
  uint16_t df = kMasterFile;
  int securityLevel = 0;
  bool unchecked = false;  // inside a DF that has just been created
  std::optional<SecureChannel> channel;
  Sequence sequence;
};

// The state that the commands work on.
struct Chip {
  void RequireAccess(uint8_t accessByte) const {
    Require(session.unchecked || Admits(accessByte, session.securityLevel), Status::Denied);
  }

  // A file of the current DF that grants the right.
  File& Open(uint16_t id, Right right) {
    File* file = memory.Find(session.df, id);
    Require(file, Status::FileNotFound);
    RequireAccess(file->access.at(right));
    return *file;
  }

  // An entry of the current DF's key file that grants the right in the given field.
  Bytes& OpenKey(KeyType type, uint8_t id, KeyField right) {
    Bytes* key = memory.FindKey(session.df, type, id);
    Require(key, Status::ReferenceNotFound);
    RequireAccess(key->at(right));
    return *key;
  }

  Bytes NewChallenge(size_t size) {
    return nextChallenge.size() == size ? std::exchange(nextChallenge, {}) : RandomBytes(size);
  }

  Profile profile;
  Memory memory;
  Session session;
  Bytes nextChallenge;
};

}  // namespace zorv::simulator
