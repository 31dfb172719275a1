/*
 * Tests the dialog that lets a user pick one of several tokens. The TwoTokens fixture adds a
 * second reader with a formatted card, Both collects the two slots, and Choose runs
 * SelectTokenSlot while the test drives the window. Its result is the HRESULT together with the
 * chosen id, which starts as 0xBAD so that a test can tell whether it was written.
 */
#include "tests/dialogs/dialog_fixture.h"
#include "tokmod/providers/ui/select_slot_ui.h"

namespace zorv::test {
namespace {

constexpr int kTokenList = 1002;

// A second formatted token beside the fixture's.
class TwoTokens : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    second.Insert(secondCard);
    // The lock is a temporary and ends with this statement, so later calls find the slot free.
    FormatToken(*LockedSlot(AwaitToken(second.WideName())));
  }

  SlotMap Both() const {
    SlotMap slots;
    for (const SimulatedReader* each : {&reader, &second}) {
      const SlotPtr slot = AwaitToken(each->WideName());
      slots[Slots()->FindSlotByReader(each->WideName())] = slot;
    }
    return slots;
  }

  DialogRun<std::pair<HRESULT, CK_SLOT_ID>> Choose(const SlotMap& slots) const {
    // The map is copied into the lambda because the run may outlast the caller's argument, as with
    // the temporary in the cancel test.
    return DialogRun<std::pair<HRESULT, CK_SLOT_ID>>([slots] {
      CK_SLOT_ID chosen = 0xBAD;
      const HRESULT result = SelectTokenSlot(nullptr, slots, chosen);
      return std::make_pair(result, chosen);
    });
  }

  const SimulatedReader second;
  const SimulatedCard secondCard;
};

TEST_F(TwoTokens, TheUserChoosesOne) {
  const SlotMap slots = Both();
  const CK_SLOT_ID first = slots.begin()->first, last = slots.rbegin()->first;
  const struct {
    int row;
    CK_SLOT_ID chosen;
  } choices[] = {{-1, first}, {1, last}};
  // Row -1 means that nothing is selected by hand: OK then takes row 0, which is preselected and
  // stands for the first slot of the map. Row 1 gives the last.
  for (const auto& [row, chosen] : choices) {
    auto run = Choose(slots);
    const WindowDriver dialog = WindowDriver::Await({.title = kSelectTitle});
    const WindowDriver list = dialog.Control(kTokenList);
    EXPECT_EQ(list.Items().size(), 2u);
    EXPECT_EQ(list.Items().front().substr(0, 5), L"\tTest") << "the label, cut at its blanks";
    EXPECT_EQ(list.SelectedRow(), 0);
    if (row >= 0) list.Select(row);
    dialog.Screenshot("select_token");
    dialog.Control(IDOK).Click();
    EXPECT_EQ(run.Get(), std::make_pair(S_OK, chosen));
  }
}

TEST_F(TwoTokens, CancelLeavesTheChoiceAlone) {
  auto run = Choose(Both());
  WindowDriver::Await({.title = kSelectTitle}).Control(IDCANCEL).Click();
  EXPECT_EQ(run.Get(),
            std::make_pair(static_cast<HRESULT>(SCARD_W_CANCELLED_BY_USER), CK_SLOT_ID{0xBAD}));
}

TEST_F(TwoTokens, NoSlotsShowNothing) {
  CK_SLOT_ID chosen = 0xBAD;
  // Called directly, without Choose, since it has to return at once with no window to drive.
  EXPECT_EQ(SelectTokenSlot(nullptr, {}, chosen), NTE_FAIL);
  EXPECT_EQ(chosen, 0xBADu);
  EXPECT_FALSE(WindowDriver::Find({.title = kSelectTitle}));
}

}  // namespace
}  // namespace zorv::test
