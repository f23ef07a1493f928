// The spine of the command: the entry steps, Initialise, the run sequence
// that picks database-file mode or path mode, and the nesting rule that every
// counted routine is called under.
#include "trawl/classify/classify_path.h"
#include "trawl/command.h"
#include "trawl/json_output.h"
#include "trawl/search_targets.h"
#include "trawl/walk_ahead.h"
#include "values/value_ops.h"

namespace trawl {
namespace {

using zovix::DeleteAt;
using zovix::Extract;
using zovix::Length;

// The word that names a dictionary in front of a file name, and the text
// that joins the two into one database file name.
constexpr std::string_view kDictWord = "DICT";
constexpr std::string_view kDictPrefix = "DICT ";

// The exit status of a command line that names nothing to search.
constexpr int kStatusCannotRun = 2;

// The file-type field of a status's mode (S_IFMT).
constexpr uint32_t kModeTypeBits = 0xF000;

// Keeps pending_activations balanced around one counted activation: begun
// on construction, ended on destruction, also when an ending service unwinds
// through it.
class ActivationGuard {
 public:
  explicit ActivationGuard(int& pending) : pending_(pending) { ++pending_; }
  ~ActivationGuard() { --pending_; }
  ActivationGuard(const ActivationGuard&) = delete;
  ActivationGuard& operator=(const ActivationGuard&) = delete;

 private:
  int& pending_;
};

}  // namespace

Command::Command(zovix::Host& host) : host_(host) {}

Command::Command(zovix::Host& host, const Command& walk) : host_(host), flags_(walk.flags_) {
  state_.string_count = walk.state_.string_count;
  state_.width = walk.state_.width;
  state_.size_limit = walk.state_.size_limit;
  state_.heading_text = walk.state_.heading_text;
  prepared_ = walk.prepared_;  // read only: shared by every worker
  // The shared search holds the strings' text; a copy of it per worker
  // would cost each as much as the strings (800 KB for 100,000 of them).
  shares_prepared_ = prepared_ != nullptr;
  if (!shares_prepared_) state_.strings = walk.state_.strings;
  // A copy counts for itself; the walk adds its counts as it plays its work.
  if (walk.json_ != nullptr) json_ = std::make_unique<JsonScratch>();
}

Command::~Command() = default;

int Command::RunCommand(void* start_argument) {
  host_.StartUp(start_argument);
  AttachUtilityBlock();
  host_.SetCaseEmulation(1);
  host_.UtilityHook(1);
  RunSequence();
  return 0;  // not reached: both modes end the command
}

void Command::Initialise() {
  // The host's words start with the command's own name.
  DynArray& all = words();
  all = host_.SystemItem(zovix::kItemCommandWords);
  DeleteAt(all, 1);

  ParseOptions();
  ReadFlags();
  // Flag N takes the page pause away from every form of output, the usage
  // text, lists and raw lines included, not only from the headed report.
  if (flags_.no_pause) host_.SetPagePause(false);
  if (state_.help_requested) ShowUsage();
  if (flags_.version) ShowVersion();

  if (flags_.json) {
    // Lists and print jobs are for people: objects for programs carry the
    // hit lines and go to standard output.
    if (flags_.list || flags_.printer) {
      ErrorLine(host_, flags_.list ? "Error: --json cannot be combined with -l"
                                   : "Error: --json cannot be combined with -p");
      host_.ExitRun(2);  // a command line that cannot run
    }
    StartJsonOutput();
  }

  state_.size_limit = host_.SizeLimit();
  state_.strings.clear();
  // The report is set up, the printer switched on and off again, before a
  // search string is asked for, so the prompts go to the terminal.
  PrepareReport();
  GatherSearchStrings();
}

void Command::RunSequence() {
  CallCounted(&Command::Initialise);

  // Default path: under flag S an empty first word means the current
  // directory, and only that.
  if (flags_.subdirectories && Length(Extract(words(), 1)) == 0) words().assign(".");

  if (words().empty()) {
    // Nothing named: standard input is searched when something other than
    // a terminal gives it and -i has not taken it for the strings, as grep
    // does. Under -k nothing would be read of it.
    if (!flags_.interactive && !flags_.keys_only && !host_.StandardInputIsTerminal()) {
      SearchStandardInput();
    }
    ErrorLine(host_,
              "Error: Nothing to search: name a file, a folder or a hashed file after the "
              "search string (-s searches the current folder)");
    host_.ExitRun(kStatusCannotRun);
  }

  bool classify = true;
  const std::string_view first = Extract(words(), 1);
  const std::string_view second = Extract(words(), 2);
  if (first == kDictWord && !second.empty()) {
    // Dictionary probe: a handle for this test only.
    zovix::FileHandle probe = 0;
    const int outcome = host_.OpenFile(kDictWord, second, probe);
    if (outcome == zovix::kOutcomeOk) {
      state_.path_type = PathType::kHashedFile;
      DynArray joined = zovix::Concat({kDictPrefix, second});
      DeleteAt(words(), 2);
      zovix::StoreAt(words(), 1, 0, 0, joined);
      classify = false;
    } else if (outcome != zovix::kOutcomeFailed) {
      // Neither opened nor not: leave the words as they are and choose on
      // path_type as it stands, which selects path mode.
      classify = false;
    }
  }
  // A word holding a mark byte names no file: the walk reports it.
  if (zovix::IsMarkedWord(first)) classify = false;
  if (classify) {
    DynArray scratch;
    state_.path_type = ClassifyPath(host_, Extract(words(), 1), scratch, true);
  }

  if (state_.path_type == PathType::kHashedFile) SearchDatabaseFile();
  if (!flags_.subdirectories) NoteFoldersNotEntered();
  WalkPaths();
}

void Command::NoteFoldersNotEntered() {
  const std::string_view all = words().view();
  for (size_t begin = 0; begin <= all.size();) {
    size_t end = all.find(zovix::AM, begin);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view word = all.substr(begin, end - begin);
    begin = end + 1;
    zovix::PathInfo info;
    // The path's own status, taken quietly: the walk reports what cannot be
    // read. A link to a folder is never entered, -s or not.
    if (word.empty() || zovix::IsMarkedWord(word) || host_.LinkStatus(word, info) != 0 ||
        (info.mode & kModeTypeBits) != zovix::kModeDirectory) {
      continue;
    }
    WriteWarningLine(host_, "Warning: '", word,
                     "' is a folder: only its path is searched (-s searches inside it)");
  }
}

void Command::CallCounted(void (Command::*routine)()) {
  if (state_.pending_activations >= kNestingLimit) host_.StopAtNestingLimit();
  ActivationGuard guard(state_.pending_activations);
  (this->*routine)();
}

bool Command::Flag(char letter) const {
  return block_ != nullptr && block_[FlagSlot(letter)].view() == "1";
}

void Command::SetFlag(char letter, bool on) { block_[FlagSlot(letter)].assign(on ? "1" : "0"); }

void Command::ReadFlags() {
  // The letters only: the long words' fields were set by ParseOptions.
  flags_.case_fold = Flag('C');
  flags_.interactive = Flag('I');
  flags_.keys_only = Flag('K');
  flags_.list = Flag('L');
  flags_.no_pause = Flag('N');
  flags_.printer = Flag('P');
  flags_.subdirectories = Flag('S');
  flags_.trim = Flag('T');
  flags_.raw = Flag('R');
}

void Command::AttachUtilityBlock() {
  block_ = host_.AttachBlock(kUtilityBlockName, kUtilityBlockSlots);
}

}  // namespace trawl
