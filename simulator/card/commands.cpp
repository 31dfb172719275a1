#include "simulator/card/commands.h"

namespace zorv::simulator {
namespace {

const struct {
  uint8_t cla, ins;
  CommandHandler* handler;
} kCommands[] = {
    {0x00, 0x22, ManageSecurityEnvironment},
    {0x00, 0x2A, PerformSecurityOperation},
    {0x00, 0x46, GenerateKeyPair},
    {0x00, 0x82, AuthenticatePin},
    {0x00, 0x84, GetChallenge},
    {0x00, 0xA4, Select},
    {0x00, 0xB0, ReadBinary},
    {0x00, 0xCA, GetData},
    {0x00, 0xD6, UpdateBinary},
    {0x00, 0xDA, PutData},
    {0x00, 0xE0, CreateFile},
    {0x00, 0xE4, DeleteFile},
    {0x80, 0x34, ListFiles},
    {0x80, 0x50, InitializeUpdate},
    {0x80, 0xB4, ReadPublicKey},
    {0x80, 0xE3, InstallKey},
    {0x80, 0xE5, ChangeKey},
    {0x80, 0xE7, ImportRsaComponent},
    {0x80, 0xE9, ImportEcComponent},
    {0x84, 0x82, AuthenticateChannel},
};

}  // namespace

Bytes Execute(Chip& chip, const Command& command) {
  const uint8_t plainClass = command.IsProtected() ? command.cla & 0xF0 : command.cla;
  for (const auto& [cla, ins, handler] : kCommands) {
    if (cla == plainClass && ins == command.ins) return handler(chip, command);
  }
  throw Status::UnknownInstruction;
}

}  // namespace zorv::simulator
