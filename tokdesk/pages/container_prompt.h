#pragma once

#include <string>

#include "tokdesk/token/token_inventory.h"

namespace zorv::tokdesk {

// Bytes in the ANSI code page, such as a container's name, up to the first zero byte.
std::wstring AnsiToText(ByteView bytes);

// Asks the holder before a container goes, by its name, and shows the progress window while it
// is deleted. A box that a token's arrival or removal closes counts as No.
class CContainerPrompt final : public ContainerDeletionUi {
 public:
  bool ConfirmDeletion(ByteView containerName) override;
  void ShowBusy(bool busy) override;
};

}  // namespace zorv::tokdesk
