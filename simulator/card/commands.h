#pragma once

#include "simulator/card/chip.h"

// Each command returns its answer's data, or throws a Status.
namespace zorv::simulator {

using CommandHandler = Bytes(Chip&, const Command&);

// Runs whichever command it is, once secure messaging has been taken off.
CommandHandler Execute;

// file_commands.cpp
CommandHandler Select, ReadBinary, UpdateBinary, CreateFile, DeleteFile, ListFiles;

// information_commands.cpp
CommandHandler GetData, PutData;

// authentication_commands.cpp
CommandHandler InitializeUpdate, AuthenticateChannel, GetChallenge, AuthenticatePin, InstallKey,
    ChangeKey;

// key_commands.cpp
CommandHandler GenerateKeyPair, ImportRsaComponent, ImportEcComponent, ReadPublicKey,
    ManageSecurityEnvironment, PerformSecurityOperation;

}  // namespace zorv::simulator
