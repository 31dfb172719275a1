#include "tests/interruption/judge.h"

#include <fstream>
#include <sstream>

#include "base/hex.h"
#include "base/text.h"
#include "tests/interruption/token_view.h"
#include "tests/support/environment.h"

namespace zorv::test {
namespace {

constexpr char kReaderName[] = "Judge reader";
constexpr int kUserTries = 3;

std::filesystem::path Mailbox(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("interruption-judge-") + name);
}

void Post(const char* name, const std::string& text) {
  std::ofstream(Mailbox(name), std::ios::binary | std::ios::trunc) << text;
}

std::string Collect(const char* name) {
  std::ifstream in(Mailbox(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The judge's side: the references it has learned, and its own reader.
class Court {
 public:
  explicit Court(const Operation& operation) : operation_(operation) {}

  std::vector<std::string> Learn(const SimulatedCard& before, const SimulatedCard& after) {
    std::vector<std::string> problems;
    Visit(before, [&](CK_SLOT_ID slot) { before_ = Read(slot, kUserPin); });
    Visit(after, [&](CK_SLOT_ID slot) {
      after_ = Read(slot, PinAfter(true));
      once_ = Figures(after);
      if (const Outcome again = RunAgain(slot, PinAfter(true)); !again.ok())
        problems.push_back("run again after an uninterrupted run: " + again.Text());
      twice_ = Figures(after);
    });
    for (const TokenView* view : {&before_, &after_}) {
      for (const std::string& problem : view->problems) problems.push_back(problem);
    }
    return problems;
  }

  std::vector<std::string> Verdict(const SimulatedCard& card, const Outcome& outcome) {
    problems_.clear();
    if (outcome.Misleading()) Find("answered " + outcome.Text());
    if (const int tries = card.UserTriesLeft(); tries != kUserTries)
      Find(std::to_string(tries) + " user PIN tries left before the holder typed a PIN");
    Visit(card, [&](CK_SLOT_ID slot) { Judge(card, slot, outcome); });
    return problems_;
  }

 private:
  void Judge(const SimulatedCard& card, CK_SLOT_ID slot, const Outcome& outcome) {
    const std::optional<std::string> pin = PinInForce(slot, PinAfter(outcome.ok()));
    if (!pin) return;
    const TokenView view = Read(slot, *pin);
    for (const std::string& problem : view.problems) Find(problem);
    const bool old = Matches(view, before_, before_, false) && *pin == kUserPin;
    const bool done =
        Matches(view, after_, before_, operation_.freshContent) && *pin == PinAfter(true);
    if (!old && !done) {
      Find("half done: " + Difference(before_, view));
    } else if (outcome.ok() && !done) {
      Find("answered success, but the token is as it was");
    }
    if (const Outcome again = RunAgain(slot, *pin); !again.ok()) {
      Find("run again: " + again.Text());
    } else if (old || done) {
      if (const std::string debris = Debris(Figures(card), done ? twice_ : once_); !debris.empty())
        Find("after the next write, " + debris);
    }
  }

  // The PIN that logs in, trying first the one that the holder was told is in force.
  std::optional<std::string> PinInForce(CK_SLOT_ID slot, const std::string& told) {
    for (const std::string& pin : {told, told == kUserPin ? PinAfter(true) : kUserPin}) {
      const TokenSession session(slot);
      const CK_RV result = session.Login(pin);
      if (result == CKR_OK) return pin;
      if (pin == told) {
        Find("the PIN that the result implies is refused (" + Pkcs11Outcome(result).Text() +
             "), which costs the holder a try");
      }
    }
    Find("neither PIN logs in");
    return std::nullopt;
  }

  TokenView Read(CK_SLOT_ID slot, const std::string& pin) const {
    const TokenSession session(slot);
    Require(session.Login(pin));
    return ReadToken(session, Utf8ToWide(kReaderName));
  }

  Outcome RunAgain(CK_SLOT_ID slot, const std::string& pin) const {
    return operation_.prepare({.slot = slot, .readerName = kReaderName, .userPin = pin})();
  }

  std::string PinAfter(bool succeeded) const {
    return succeeded && !operation_.userPinAfter.empty() ? operation_.userPinAfter : kUserPin;
  }

  void Visit(const SimulatedCard& card, const std::function<void(CK_SLOT_ID)>& work) {
    reader_.Insert(card);
    try {
      work(WaitForToken(kReaderName));
    } catch (const std::exception& error) {
      Find(std::string("the judge failed: ") + error.what());
    }
    reader_.Remove();
    WaitForRemoval(kReaderName);
  }

  void Find(std::string problem) { problems_.push_back(std::move(problem)); }

  const Operation& operation_;
  const SimulatedReader reader_{kReaderName};
  TokenView before_, after_;
  CardFigures once_{}, twice_{};
  std::vector<std::string> problems_;
};

SimulatedCard CardOf(const std::string& serial) { return SimulatedCard::WithSerial(Hex(serial)); }

CHILD_ROLE(InterruptionJudge) {
  Court court(FindOperation(arguments.at(0)));
  const Signal asked("interruption-judge-asked"), answered("interruption-judge-answered");
  while (asked.Wait(std::chrono::hours(1))) {
    std::istringstream request(Collect("request"));
    std::string verb, serial, other;
    request >> verb >> serial >> other;
    std::vector<std::string> answer;
    if (verb == "learn") {
      answer = court.Learn(CardOf(serial), CardOf(other));
    } else if (verb == "judge") {
      Outcome outcome{Outcome::Api::Pkcs11, 0};
      int api;
      request >> api >> outcome.code;
      outcome.api = static_cast<Outcome::Api>(api);
      answer = court.Verdict(CardOf(serial), outcome);
    }
    std::string text;
    for (const std::string& line : answer) text += line + "\n";
    Post("answer", text);
    answered.Set();
    if (verb == "end") return;
  }
}

}  // namespace

Judge::Judge(const std::string& operation)
    : process_(ChildProcess::StartRole("InterruptionJudge", {operation})) {}

Judge::~Judge() {
  try {
    Ask("end");
  } catch (const std::exception&) {
    // The process is ended with this object anyway.
  }
}

std::vector<std::string> Judge::Learn(const SimulatedCard& before, const SimulatedCard& after) {
  return Ask("learn " + BytesToHex(before.Serial()) + " " + BytesToHex(after.Serial()));
}

std::vector<std::string> Judge::Verdict(const SimulatedCard& card, const Outcome& outcome) {
  std::ostringstream request;
  request << "judge " << BytesToHex(card.Serial()) << " - " << static_cast<int>(outcome.api) << " "
          << outcome.code;
  return Ask(request.str());
}

std::vector<std::string> Judge::Ask(const std::string& request) {
  Post("request", request);
  asked_.Set();
  // A verdict inserts the card, reads every object and runs the operation once more.
  if (!answered_.Wait(std::chrono::minutes(5)))
    throw std::runtime_error("the judge did not answer " + request);
  return Lines(Collect("answer"));
}

}  // namespace zorv::test
