/*
 * Deletes a container from a test token through the confirmation box and checks the question, the
 * answer's result and what is left on the token. The deletion runs on a second thread because it
 * blocks until the box is answered, while the test's thread reads and clicks. Session, login and
 * the list of containers have to be in place before it starts.
 */
#include "tokdesk/pages/container_prompt.h"

#include <gtest/gtest.h>

#include <future>

#include "base/text.h"
#include "tests/support/token_fixture.h"
#include "tests/support/window_driver.h"
#include "tokdesk/common/token_library.h"
#include "tokdesk/controls/message_box.h"
#include "tokdesk/token/slot_token.h"

namespace zorv::tokdesk {
namespace {

using test::WindowDriver;

TEST(ContainerPrompt, TheHolderIsAskedByNameAndOnlyYesDeletes) {
  ASSERT_TRUE(desk::CTokenLibrary::Instance().Bind());
  const test::TestToken token;
  const test::Identity identity = token.AddIdentity();
  CSlotToken slotToken(token.slot());
  ASSERT_EQ(slotToken.OpenSession(), CKR_OK);
  ASSERT_EQ(slotToken.Login(CKU_USER, test::kUserPin), CKR_OK);
  CTokenInventory inventory;
  ASSERT_EQ(slotToken.EnumObjects(inventory), CKR_OK);

  const std::wstring question = L"Are you want to delete container '" +
                                Utf8ToWide(identity.containerName) +
                                L"'?\nClick 'Yes' to continue, Click 'No' to abort this action.";
  // No has to come first: after Yes there is no container left to ask about.
  for (const auto& [answer, result] :
       {std::pair{IDC_MESSAGE_NO, TOKEN_NOTHING_DELETED}, {IDC_MESSAGE_YES, CKR_OK}}) {
    auto deletion = std::async(std::launch::async, [&] {
      CContainerPrompt prompt;
      return slotToken.DeleteContainer(inventory.Containers(), AsBytes(identity.containerName),
                                       true, prompt);
    });
    const WindowDriver box = WindowDriver::Await({.title = kMessageBoxTitle});
    EXPECT_EQ(box.Control(desk::CMessageBoxDialog::kMessageId).Text(), question);
    box.Control(answer).Click();
    // Waits for the deletion to end, so the next round cannot pick up this round's box by its
    // title.
    EXPECT_EQ(deletion.get(), result);
  }
  // The token was given a single identity, so its deletion must leave nothing to find.
  EXPECT_TRUE(test::TokenSession(token.slot()).Find().empty()) << "seen by another session";
}

}  // namespace
}  // namespace zorv::tokdesk
