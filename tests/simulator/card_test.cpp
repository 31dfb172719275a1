/*
 * Sends hexadecimal commands to a simulated card through the PC/SC API and compares the answers
 * with recorded ones. The card and the client start out empty, so a test calls Insert before it
 * uses either. The PIN tests then call Personalise, which builds the files and leaves one selected
 * for the commands that follow. Fixing the card's challenge is what lets recorded cryptograms be
 * accepted.
 */
#include "tests/simulator/pcsc_client.h"
#include "tests/support/simulator.h"

namespace zorv::test {
namespace {

struct Exchange {
  const char *command, *answer;
};

class SimulatedCardTest : public testing::Test {
 protected:
  // The card goes into the reader before the client is made, because the client connects in its
  // constructor.
  void Insert(const CardProfile& profile) {
    card_.emplace(profile);
    reader_.Insert(*card_);
    client_.emplace(reader_.WideName());
  }

  void Expect(std::initializer_list<Exchange> exchanges) {
    for (const auto& [command, answer] : exchanges) {
      EXPECT_EQ(client_->Send(command), BytesToHex(Hex(answer))) << command;
    }
  }

  // A user PIN "12345678" with two tries, and the 4-byte file 2400 that only its holder may write.
  void Personalise() {
    // The last select leaves 2400 current; the tests' reads and updates name no file and rely on
    // that.
    Expect({
        {"00E00000 14 6212 82023800 83023F00 86089090FF90FFFFFFFF", "9000"},
        {"00E00000 14 6212 82023800 83024E10 86089096FF96FFFFFFFF", "9000"},
        {"00E00000 14 6212 82021000 83023F02 860890FFFF9FFFFFFFFF", "9000"},
        {"80E30000 22 0401909698980006FF22 7C222FB2927D828AF22F592134E8932480637C0D00000008",
         "9000"},
        {"00E00000 18 6216 80020004 82020100 83022400 86089096FF96FFFFFFFF", "9000"},
        {"00A40000 02 3F00", "620C 80020000 82023800 83023F00 9000"},
        {"00A40000 02 4E10", "620C 80020000 82023800 83024E10 9000"},
        {"00A40000 02 2400", "620C 80020004 82020100 83022400 9000"},
    });
  }

  std::string Authenticate(const std::string& cryptogram) {
    card_->FixNextChallenge(Hex("0001020304050607"));
    Expect({{"00840000 08", "0001020304050607 9000"}});
    return client_->Send("00820181 08" + cryptogram);
  }

  // The right answer holds only for the challenge that Authenticate fixes and the PIN that
  // Personalise sets; a change to either needs a new value.
  static constexpr char kRightAnswer[] = "C9EFA55F6ADD7A01", kWrongAnswer[] = "0000000000000000";

  SimulatedReader reader_;
  std::optional<SimulatedCard> card_;
  std::optional<PcscClient> client_;
};

TEST_F(SimulatedCardTest, TheChannelFollowsTheVectorsAndRefusesReplays) {
  const struct {
    Channel channel;
    std::string cryptogram, authentication, command;
  } vectors[] = {
      {Channel::Aes, "1ED088BD29A68152", "848203001014C6D67177E94F11033A8176A2F23EA6",
       "0CCA01840D9701008E08B72F03647FB116C200"},
      {Channel::TripleDes, "7B7DEC5686AF0BFC", "8482030010462BFC0D6B4447CFD9ECC9C5F7FBC11C",
       "0CCA01840D9701008E08326EE399783D426C00"},
  };
  for (const auto& [channel, cryptogram, authentication, command] : vectors) {
    Insert({.channel = channel});
    EXPECT_EQ(client_->Send(command), "6988");
    EXPECT_EQ(client_->Send("00CA018400"), "6988");

    card_->FixNextChallenge(Hex("A1A2A3A4A5A6A7A8"));
    // Skips the 24 digits, or 12 bytes, ahead of the card's challenge. If Send returned an empty
    // string, substr would throw and so fail the test.
    EXPECT_EQ(client_->Send("80500000 08 0102030405060708").substr(24),
              "A1A2A3A4A5A6A7A8" + cryptogram + "9000");
    EXPECT_EQ(client_->Send(authentication), "9000");
    const std::string answer = client_->Send(command);
    EXPECT_TRUE(answer.starts_with("87") && answer.ends_with("9000")) << answer;
    EXPECT_EQ(client_->Send(command), "6988");

    // No challenge is fixed this time, so the recorded authentication no longer fits the session.
    client_->Send("80500000 08 0102030405060708");
    EXPECT_EQ(client_->Send(authentication), "6300");
  }
}

TEST_F(SimulatedCardTest, APinOpensFilesUntilTheNextReset) {
  Insert({.channel = Channel::None});
  Personalise();
  Expect({{"00B00000 04", "00000000 9000"}, {"00D60001 02 ABCD", "6982"}, {"00820181 00", "63C2"}});

  EXPECT_EQ(Authenticate(kRightAnswer), "9000");
  // Two bytes at offset 1 fit the 4-byte file, but at offset 3 they would end at 5, hence 6B00.
  // The right cryptogram fails when sent again without a new challenge, 2400 cannot be created
  // twice, and a file of FFFF bytes finds no room.
  Expect({
      {"00D60001 02 ABCD", "9000"},
      {"00D60003 02 ABCD", "6B00"},
      {"00820181 08 C9EFA55F6ADD7A01", "6985"},
      {"00E00000 18 6216 80020004 82020100 83022400 86089096FF96FFFFFFFF", "6985"},
      {"00E00000 18 6216 8002FFFF 82020100 83022420 86089096FF96FFFFFFFF", "6A84"},
  });
  EXPECT_EQ(card_->ReadableWithoutPin(), Hex("00ABCD00"));

  card_->Reset();
  EXPECT_EQ(card_->SecurityLevel(), 0);
}

TEST_F(SimulatedCardTest, WrongAnswersCountDownThenBlock) {
  Insert({.channel = Channel::None});
  Personalise();
  EXPECT_EQ(Authenticate(kWrongAnswer), "63C1");
  // Success restores the count to 2, so it takes two more wrong answers to reach 63C0; after that
  // even the right one gets 6983.
  EXPECT_EQ(Authenticate(kRightAnswer), "9000");
  EXPECT_EQ(card_->UserTriesLeft(), 2);
  EXPECT_EQ(Authenticate(kWrongAnswer), "63C1");
  EXPECT_EQ(Authenticate(kWrongAnswer), "63C0");
  EXPECT_EQ(Authenticate(kRightAnswer), "6983");
}

TEST_F(SimulatedCardTest, InjectedFaultsHitTheChosenCommand) {
  Insert({.channel = Channel::None});
  // The pattern leaves out the class byte. With one match skipped, the second command fails, and
  // the third succeeds because the fault strikes once.
  card_->Inject(
      {.effect = Effect::Status, .bytes = Hex("6F00"), .match = Hex("CA0184"), .skip = 1});
  Expect({{"00CA018400", "01 9000"}, {"00CA018400", "6F00"}, {"00CA018400", "01 9000"}});
  card_->Inject({.effect = Effect::DeferAnswer});
  Expect({{"00CA018400", "6100"}, {"000C000000", "01 9000"}});
  EXPECT_EQ(card_->Log().size(), 5u);

  card_->Inject({.effect = Effect::Reset});
  client_->Send("00CA018400");
  EXPECT_EQ(client_->result, SCARD_W_RESET_CARD);
}

TEST_F(SimulatedCardTest, ACardCanBeKeptInAFile) {
  const std::string file = EnvironmentValue("WINEPREFIX") + "/drive_c/kept.card";
  Insert({.channel = Channel::None, .serial = Hex("0102030405060708"), .file = file});
  Personalise();
  Authenticate(kWrongAnswer);

  // Under another serial number, since the first card still exists.
  std::string kept(AsText(ReadWholeFile("C:/kept.card")));
  // Swaps the first two digits for two others, so the text keeps its length and the serial number
  // becomes FF02030405060708.
  kept.replace(kept.find("0102030405060708"), 2, "FF");
  WriteWholeFile("C:/kept.card", AsBytes(kept));
  const SimulatedCard loaded({.file = file});
  EXPECT_EQ(loaded.Serial(), Hex("FF02030405060708"));
  EXPECT_EQ(loaded.UserTriesLeft(), 1);
  EXPECT_EQ(loaded.FileIds(), card_->FileIds());
}

}  // namespace
}  // namespace zorv::test
