#pragma once

#include "simulator/card/apdu.h"
#include "simulator/card/crypto.h"

namespace zorv::simulator {

// The card's end of one secure channel, from INITIALIZE UPDATE on.
class SecureChannel {
 public:
  SecureChannel(Cipher cipher, const Bytes& encryptionKey, const Bytes& macKey, Bytes hostChallenge,
                Bytes cardChallenge);

  Bytes CardCryptogram() const { return Cryptogram(hostChallenge_, cardChallenge_); }

  // Checks the host's cryptogram and checksum, and opens the channel.
  void Authenticate(const Command& command);
  bool IsOpen() const { return !counter_.empty(); }

  Command Unwrap(const Command& command);

  // A successful answer's data objects. Without `pad` the data are filled with zeros, as a broken
  // card might.
  Bytes Wrap(const Bytes& data, bool pad = true) const;

 private:
  Bytes Padded(const Bytes& data) const;
  Bytes Unpadded(Bytes data) const;
  Bytes Cryptogram(const Bytes& first, const Bytes& second) const;
  Bytes Mac(const Bytes& blocks) const;

  Cipher cipher_;
  Bytes hostChallenge_, cardChallenge_;
  Bytes encryptionKey_, macKey_;
  Bytes counter_;
};

}  // namespace zorv::simulator
