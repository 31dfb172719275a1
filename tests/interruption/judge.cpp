#include "tests/interruption/judge.h"

#include <fstream>
#include <sstream>

#include "base/hex.h"
#include "base/text.h"
#include "tests/interruption/token_view.h"
#include "tests/support/card_layout.h"
#include "tests/support/environment.h"

namespace zorv::test {
namespace {

constexpr char kReaderName[] = "Judge reader";
constexpr int kTries = 3;
constexpr char kNewLabel[] = "Renewed";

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
  Court(const Operation& operation, Judge::Rewrite rewrite)
      : operation_(operation), rewrite_(rewrite) {}

  std::vector<std::string> Learn(const SimulatedCard& before, const SimulatedCard& after) {
    std::vector<std::string> problems;
    problems_.clear();
    if (!operation_.startsBlank)
      Visit(before, [&](CK_SLOT_ID slot) { before_ = Read(slot, kUserPin); });
    if (rewrite_ == Judge::Rewrite::kInPlace) {
      beforeLayout_ = ReadCardLayout(before);
      afterLayout_ = ReadCardLayout(after);
    }
    Visit(after, [&](CK_SLOT_ID slot) {
      // A format leaves the user a PIN that nobody knows.
      if (!operation_.formats) after_ = Read(slot, PinAfter(true));
      once_ = Figures(after);
      if (operation_.onceOnly) {
        WriteAndUndo(slot, PinAfter(true));
      } else {
        RunAgain(slot, PinAfter(true), "run again after a clean run");
      }
      twice_ = Figures(after);
      CheckContainers(after);
    });
    problems.insert(problems.end(), problems_.begin(), problems_.end());
    for (const TokenView* view : {&before_, &after_}) {
      for (const std::string& problem : view->problems) problems.push_back(problem);
    }
    return problems;
  }

  std::vector<std::string> Verdict(const SimulatedCard& card, const Outcome& outcome) {
    problems_.clear();
    if (outcome.Misleading()) Find("answered " + outcome.Text());
    const std::optional<int> tries = TriesLeft(card, &SimulatedCard::UserTriesLeft);
    const bool blocked = operation_.startsBlocked && !outcome.ok() && tries == 0;
    if (tries && *tries != kTries && !blocked)
      Find(std::to_string(*tries) + " user PIN tries left before the holder typed a PIN");
    if (const auto tries = TriesLeft(card, &SimulatedCard::SoTriesLeft); tries && *tries != kTries)
      Find(std::to_string(*tries) + " SO PIN tries left");
    Visit(card, [&](CK_SLOT_ID slot) {
      if (operation_.formats) {
        JudgeFormat(card, slot, outcome);
      } else if (blocked) {
        JudgeStillBlocked(card, slot);
      } else {
        Judge(card, slot, outcome);
      }
    });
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
    if (!old && !done && rewrite_ == Judge::Rewrite::kInPlace) {
      if (const std::string unlike = UnlikeHiddenAsDamaged(card, view, outcome); !unlike.empty()) {
        Find("half done: " + Difference(before_, view) + ", " + unlike);
        return;
      }
      // Nothing is left to run on; the holder's next writes go on, and the file stays named.
      RelabelAndUndo(slot, *pin);
      if (const std::string unlike = UnlikeHiddenAsDamaged(card, Read(slot, *pin), outcome);
          !unlike.empty())
        Find("after the next write, " + unlike);
      CheckContainers(card);
      CheckDebris(card, once_);
      return;
    }
    if (!old && !done) {
      Find("half done: " + Difference(before_, view));
    } else if (outcome.ok() && !done) {
      Find("answered success, but the token is as it was");
    }
    if (done && operation_.onceOnly) {
      // Nothing is left to run on; another write gives the store its chance to tidy.
      WriteAndUndo(slot, *pin);
    } else if (!RunAgain(slot, *pin)) {
      return;
    }
    CheckContainers(card);
    if (old || done) CheckDebris(card, done ? twice_ : once_);
  }

  // Empty where a cut in-place rewrite left exactly what it may: a failure reported, the objects of
  // the files that the card's journal names as damaged out of sight, each file still named by its
  // record and holding neither its old content whole nor its new, and all else as it was.
  std::string UnlikeHiddenAsDamaged(const SimulatedCard& card, const TokenView& view,
                                    const Outcome& outcome) const {
    if (outcome.ok()) return "which was answered with success";
    const CardLayout layout = ReadCardLayout(card);
    if (!layout.journal || layout.journal->Damaged().empty())
      return "and the card's journal names no file as damaged";
    TokenView expected = before_;
    for (const JournalFileEntry& entry : layout.journal->Damaged()) {
      const std::string path = "pkcs11/" + entry.name;
      const IndexRecord* record = layout.Find(path);
      if (!record || record->offset != entry.recordOffset || record->fileId != entry.fileId ||
          !layout.cardFiles.contains(entry.fileId))
        return "and " + path + ", which the journal names as damaged, is gone";
      const Bytes held = card.ReadFile(entry.fileId);
      for (const CardLayout* whole : {&beforeLayout_, &afterLayout_}) {
        const auto found = whole->contents.find(path);
        if (found == whole->contents.end()) continue;
        const Bytes& content = found->second;
        if (held.size() >= content.size() &&
            std::ranges::equal(content, ByteView(held).first(content.size())))
          return "and " + path + " is hidden as damaged although it holds " +
                 (whole == &beforeLayout_ ? "its old content" : "its new content") + " whole";
      }
      const auto object = beforeLayout_.objects.find(path);
      if (object == beforeLayout_.objects.end() || !object->second) continue;
      const ObjectAttributes& attributes = *object->second;
      const auto value = [&](CK_ATTRIBUTE_TYPE type) {
        const auto found = attributes.find(type);
        return found == attributes.end() ? Bytes() : found->second;
      };
      expected.objects.erase(ObjectName(value(CKA_CLASS), value(CKA_LABEL)));
    }
    if (!Matches(view, expected, expected, false))
      return "and beside what is damaged: " + Difference(expected, view);
    return {};
  }

  // The holder was told that the PIN is still blocked, as it is: the next unblock must give
  // everything back.
  void JudgeStillBlocked(const SimulatedCard& card, CK_SLOT_ID slot) {
    if (!RunAgain(slot, kUserPin)) return;
    const TokenView view = Read(slot, PinAfter(true));
    for (const std::string& problem : view.problems) Find(problem);
    if (!Matches(view, before_, before_, false)) Find("half done: " + Difference(before_, view));
    CheckDebris(card, once_);
  }

  // The tries of a PIN; none where a format was cut off before it.
  std::optional<int> TriesLeft(const SimulatedCard& card, int (SimulatedCard::*ask)() const) const {
    try {
      return (card.*ask)();
    } catch (const std::runtime_error&) {
      if (!operation_.startsBlank) throw;
      return std::nullopt;
    }
  }

  // A format may leave a card that must be formatted again, but never one that says that it is
  // formatted while it is not whole. A card that was blank may not even tell what it is.
  void JudgeFormat(const SimulatedCard& card, CK_SLOT_ID slot, const Outcome& outcome) {
    CK_TOKEN_INFO info;
    const CK_RV read = P11().C_GetTokenInfo(slot, &info);
    if (read != CKR_OK && !operation_.startsBlank)
      Find("its token information cannot be read: " + Pkcs11Outcome(read).Text());
    const bool formatted = read == CKR_OK && info.flags & CKF_TOKEN_INITIALIZED;
    const bool renewed = formatted && FieldText(info.label) == kNewLabel;
    if (outcome.ok() && !renewed) Find("answered success, but the token is not formatted anew");
    if (renewed) {
      JudgeRenewed(card, slot);
    } else if (formatted && operation_.startsBlank) {
      Find("says that it is formatted, but as '" + FieldText(info.label) + "'");
    } else if (formatted) {
      if (const auto pin = PinInForce(slot, kUserPin)) {
        const TokenView view = Read(slot, *pin);
        if (!Matches(view, before_, before_, false))
          Find("half formatted: " + Difference(before_, view));
      }
    }
    if (!formatted) {
      if (const CK_RV result = FormatToken(slot, {.label = kNewLabel}); result != CKR_OK) {
        Find("cannot be formatted again: " + Pkcs11Outcome(result).Text());
      } else if (operation_.startsBlank) {
        JudgeRenewed(card, slot);
        CheckDebris(card, once_);
      }
      return;
    }
    if (RunAgain(slot, kUserPin)) CheckDebris(card, once_);
  }

  // A token that says it is formatted anew: it holds every file of an uninterrupted format, its SO
  // logs in, nothing of the old token is left, and where the format gave the user a PIN, every
  // front end reads it and the user stores an object.
  void JudgeRenewed(const SimulatedCard& card, CK_SLOT_ID slot) {
    if (!std::ranges::includes(Figures(card).files, once_.files))
      Find("says that it is formatted, but lacks files of an uninterrupted format");
    {
      const TokenSession session(slot);
      if (const CK_RV result = session.Login(kSoPin, CKU_SO); result != CKR_OK) {
        Find("says that it is formatted, but the SO cannot log in: " +
             Pkcs11Outcome(result).Text());
      } else if (const size_t left = session.Find().size(); left != 0) {
        Find("says that it is formatted, but " + std::to_string(left) + " objects are left");
      }
    }
    if (operation_.userPinAfter.empty()) return;
    try {
      for (const std::string& problem : Read(slot, operation_.userPinAfter).problems)
        Find("says that it is formatted, but " + problem);
      WriteAndUndo(slot, operation_.userPinAfter);
    } catch (const std::exception& error) {
      Find(std::string("says that it is formatted, but the user cannot use it: ") + error.what());
    }
  }

  // Once a write has come after the cut, the two container files agree with the keys.
  void CheckContainers(const SimulatedCard& card) {
    for (const std::string& mismatch : ContainerMismatches(ReadCardLayout(card)))
      Find("after the next write, " + mismatch);
  }

  void CheckDebris(const SimulatedCard& card, const CardFigures& reference) {
    if (const std::string debris = Debris(Figures(card), reference); !debris.empty())
      Find("after the next write, " + debris);
  }

  // Creates a small object and destroys it again.
  void WriteAndUndo(CK_SLOT_ID slot, const std::string& pin) {
    const TokenSession session(slot);
    Require(session.Login(pin));
    const CK_OBJECT_HANDLE probe = session.Create(
        Attributes(CKO_DATA).True({CKA_TOKEN}).Text(CKA_LABEL, "probe").Value(CKA_VALUE, Bytes(8)));
    Require(P11().C_DestroyObject(session, probe));
  }

  // Gives a data object another label of the same length and then its own again: writes that
  // even a full card takes.
  void RelabelAndUndo(CK_SLOT_ID slot, const std::string& pin) {
    const TokenSession session(slot);
    Require(session.Login(pin));
    for (const CK_OBJECT_HANDLE object : session.Find(Attributes(CKO_DATA))) {
      const Bytes label = session.Get(object, CKA_LABEL);
      if (label.empty()) continue;
      Bytes other = label;
      other[0] ^= 0x20;
      for (const Bytes& value : {other, label}) {
        CK_ATTRIBUTE entry{CKA_LABEL, In(value), value.size()};
        Require(P11().C_SetAttributeValue(session, object, &entry, 1));
      }
      return;
    }
    throw std::runtime_error("no data object is left to write");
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

  // Whether the operation succeeds once more; what went wrong is found.
  bool RunAgain(CK_SLOT_ID slot, const std::string& pin, const std::string& what = "run again") {
    try {
      const Outcome again =
          operation_.prepare({.slot = slot, .readerName = kReaderName, .userPin = pin})();
      if (!again.ok()) Find(what + ": " + again.Text());
      return again.ok();
    } catch (const std::exception& error) {
      Find(what + ": " + error.what());
      return false;
    }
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
  const Judge::Rewrite rewrite_;
  const SimulatedReader reader_{kReaderName};
  TokenView before_, after_;
  CardLayout beforeLayout_, afterLayout_;
  // The card after the uninterrupted run, and after the next write that followed it.
  CardFigures once_{}, twice_{};
  std::vector<std::string> problems_;
};

SimulatedCard CardOf(const std::string& serial) { return SimulatedCard::WithSerial(Hex(serial)); }

constexpr char kInPlace[] = "in-place";

CHILD_ROLE(InterruptionJudge) {
  Court court(FindOperation(arguments.at(0)),
              arguments.at(1) == kInPlace ? Judge::Rewrite::kInPlace : Judge::Rewrite::kCopied);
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

Judge::Judge(const std::string& operation, Rewrite rewrite)
    : process_(ChildProcess::StartRole(
          "InterruptionJudge", {operation, rewrite == Rewrite::kInPlace ? kInPlace : "copied"})) {}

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
