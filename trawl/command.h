// The trawl command: one object per run, holding the run's SearchState and
// the attached UtilityBlock, with the command's routines as member functions.
//
// The routines take no arguments and give no results; they share the two
// records. The command reaches the world only through the Host it was
// started with, and ends only through the host's ending services.
#ifndef TRAWL_COMMAND_H_
#define TRAWL_COMMAND_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "trawl/classify/classify_path.h"
#include "trawl/match_scan.h"
#include "trawl/option_flags.h"
#include "trawl/search_state.h"
#include "trawl/search_tally.h"
#include "trawl/utility_block.h"
#include "values/dyn_array.h"
#include "values/string_set.h"
#include "values/text_search.h"

namespace trawl {

class WalkAhead;
struct FolderAhead;
struct JsonScratch;

class Command {
 public:
  explicit Command(zovix::Host& host);
  // A copy for work done ahead on a worker thread (trawl/walk_ahead.h):
  // the search strings, report settings and flags of `walk`, bound to
  // `host`.
  Command(zovix::Host& host, const Command& walk);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // The entry steps and the run sequence. Returns 0 only if control comes
  // back, which no run does: every run ends in an ending service.
  int RunCommand(void* start_argument);

  // --- Command control ------------------------------------------------------
  void Initialise();  // counted
  void ParseOptions();
  [[noreturn]] void ShowUsage();
  // Prints the version line and ends the command with status 0.
  [[noreturn]] void ShowVersion();
  void GatherSearchStrings();
  void PrepareReport();
  void EmitHeadingOnce();  // counted

  // --- Search targets -------------------------------------------------------
  [[noreturn]] void SearchDatabaseFile();
  [[noreturn]] void WalkPaths();
  void WalkLevel();  // counted
  // On a worker's copy: takes the entry `name` of the level of dir_prefix,
  // with pending_activations as the walk has them there, and does what the
  // walk would do with it up to where only the walk may go on (a descent,
  // the records of a hashed file too large for one worker, which the walk
  // may search in pieces). Gives the classification, whether the work
  // claimed the page heading and, when something is left for the walk, the
  // entry's path in location; true when nothing is left for the walk.
  bool VisitAhead(std::string_view dir_prefix, std::string_view name, int pending_activations,
                  PathType& path_type, bool& heading_claimed, std::string* location);

  // --- Matching and reporting -----------------------------------------------
  void SearchEntry();  // counted
  void ReportHits();
  // Prepares the search of state().strings under flag C, once per run:
  // GatherSearchStrings calls it, and so must anything else that sets the
  // strings or flag C before SearchEntry. (SearchEntry prepares again when
  // the strings' size or count or flag C no longer match.)
  void PrepareSearchStrings();
  // Whether the prepared search is that of the strings and flag C now: a
  // worker's copy, which shares the walk's and never changes its strings,
  // holds no copy of their text and takes the shared one as it is.
  bool PreparedIsCurrent() const;
  // Whether a plain file may be loaded with its line feeds as they are:
  // with strings that hold neither line feed nor mark, whether it holds a
  // string is the same either way, so list mode never converts and line
  // mode converts only a file that holds one (most files of a search
  // hold none).
  bool KeepsLineFeeds() const;
  // The watch a plain file's load is given where KeepsLineFeeds holds: one
  // that searches the file block by block as it is read, up to its first
  // hit, and in list mode ends the read there; else none.
  LoadWatch* WatchForLoad();

  // Calls a counted routine under the nesting rule: at the limit the host's
  // StopAtNestingLimit ends the command instead.
  void CallCounted(void (Command::*routine)());

  // --- Access for the routines and for tests ---------------------------------
  SearchState& state() { return state_; }
  zovix::Host& host() { return host_; }
  // The bytes of the plain files loaded since the last call.
  int64_t TakeLoadedBytes() { return std::exchange(loaded_bytes_, 0); }
  // Under the output for programs: what this command has counted since the
  // last call (a worker's copy, for the walk to add when it plays the
  // work), and adding such a count to this command's.
  SearchTally TakeTally();
  void AddTally(const SearchTally& tally);
  // Slot 0 of the UtilityBlock: the remaining command words.
  DynArray& words() { return block_[kWordsSlot]; }
  // The option flags, as ReadFlags last read them.
  const OptionFlags& flags() const { return flags_; }
  // Whether the UtilityBlock's slot for option letter A..Z is set, and
  // setting it, as ParseOptions does; the routines read flags() instead.
  bool Flag(char letter) const;
  void SetFlag(char letter, bool on);
  // Fills flags() from the block's slots: once per run, after ParseOptions;
  // tests that set slots and call routines directly call it too.
  void ReadFlags();
  // Attaches the UtilityBlock (entry step 2); tests that call routines
  // directly call it first.
  void AttachUtilityBlock();

 private:
  void RunSequence();
  // Writes a warning for each command word that names a folder, which only
  // -s enters: without it only the folder's path is searched.
  void NoteFoldersNotEntered();
  // Searches standard input as one plain file named "(standard input)", and
  // ends the command (trawl/standard_input.cc).
  [[noreturn]] void SearchStandardInput();
  // Acts on a front word that begins with "--": "--" itself sets nothing, a
  // word of kLongWords sets its field, any other is refused with one error
  // line and status 2.
  void TakeLongWord(std::string_view word);
  // Whether a last word that begins with "(" is a path rather than the
  // option group: it does not end in ")" and names something (a link too).
  bool NamesAPath(std::string_view word);
  // Match finder helpers (trawl/match_finder.cc).
  void ListSearch();
  void LineSearch();
  // After a search, gives the searched record's buffer back to record,
  // emptied, so that the next file is read into it: one buffer the size of
  // the largest file serves a whole walk, its pages faulted in once.
  void ReclaimRecordBuffer();
  // Sets hit_spans_ to every occurrence of every search string in text (the
  // shown form of a key or line, which keeps the original's offsets), each
  // moved on by offset, in rising order with overlaps joined.
  void FindHitSpans(std::string_view text, size_t offset);
  // Prints line, with the hit spans that fall inside its text, bytes
  // [from, to) of the hit text that starts at line byte text_at.
  void PrintPiece(std::string_view line, size_t text_at, size_t from, size_t to);
  // The output for programs (trawl/json_report.cc): set up once per run,
  // then the line search and the objects of one candidate, and the
  // occurrences of every string in one line or key.
  void StartJsonOutput();
  void JsonSearch();
  void ReportJson();
  void FindSubmatches(std::string_view text);
  // Search string `index` as the objects write it ({"text":...}).
  std::string_view StringData(uint32_t index);
  // Walk helpers (trawl/path_walk.cc).
  // Lists the directory in location as a new level and walks it; a
  // directory that cannot be opened gets its error lines instead.
  void DescendInto();
  // The bound on the folders the walk holds open: the outermost open level
  // lets its folder go when more are open than the bound, and a level the
  // walk comes back to takes its folder back.
  void LetGoOfAnOuterFolder();
  void TakeBackFolder();
  enum class TakenBack { kOpened, kFailed, kReplaced };
  // Opens the let-go folder of dir_stack[at] again into dir_file, and
  // checks that it is the folder that was let go.
  TakenBack OpenLetGoFolder(size_t at, zovix::FileHandle& dir_file);
  // Takes the top level off dir_stack and closes its directory.
  void LeaveLevel();
  // location = dir_prefix, "/" and key, or key alone at the command-line
  // level.
  void FormLocation(std::string_view dir_prefix);
  // Writes the error line for a command word held in its marked form (in
  // key); true if it was one, which is then done.
  bool RefuseMarkedWord();
  // Classifies the entry in location into path_type, loading a plain file
  // into record with its line feeds kept where KeepsLineFeeds holds.
  void ClassifyEntry();
  // Acts on path_type for the entry in location, as the walk's table says.
  void ActOnEntry(bool descend);
  void SearchHashedFileInWalk();
  void SearchPlainFileInWalk();
  // On a worker's copy: whether the hashed file in location is small
  // enough that the worker searches its records itself.
  bool SmallHashedFile();

  zovix::Host& host_;
  SearchState state_;
  DynArray* block_ = nullptr;
  OptionFlags flags_;

  // The search strings as prepared for the match finder: a copy of their
  // text, which the needles point into, and one needle per string in order,
  // or, with more than a few strings, one set of them all searched in one
  // pass. Never changed once made, so the walk's workers share the walk's.
  struct PreparedSearch {
    DynArray strings;
    bool fold = false;
    int64_t count = -1;
    std::vector<zovix::Needle> needles;
    bool as_set = false;
    zovix::StringSet set;
    // No string holds a line feed or a mark: whether one occurs in a file
    // does not depend on its line feeds being turned into marks.
    bool line_feeds_irrelevant = false;
    // Per string: it holds a line feed. A plain file's lines end at its line
    // feeds, so no line of one holds such a string (its record has a mark
    // byte of the file where a line feed stands).
    std::vector<char> holds_line_feed;
    bool any_line_feed = false;
    size_t longest = 0;  // bytes of the longest string
  };
  // Whether any prepared string occurs in text.
  // file_lines: text is a plain file's record, in which the strings that
  // hold a line feed occur nowhere.
  bool AnyStringIn(std::string_view text, bool file_lines = false) const;
  // Whether string `index` can occur in the lines of the candidate now
  // searched: not one holding a line feed in a plain file's lines.
  bool Searchable(size_t index) const {
    return !(prepared_->any_line_feed && state_.path_type == PathType::kPlainFile &&
             prepared_->holds_line_feed[index] != 0);
  }
  // Where the first occurrence of any prepared string starts in text, and
  // its length; false when none occurs.
  bool FirstHitIn(std::string_view text, size_t& at, size_t& length) const;

  // The watch of a plain file's load: searches each block read together
  // with the bytes before it where a string could start, up to the first
  // hit, and remembers what it found for the ListSearch or LineSearch of
  // the same record, which then searches it no more for that answer.
  class FirstHitWatch final : public LoadWatch {
   public:
    explicit FirstHitWatch(const Command& command) : command_(command) {}
    bool Enough(std::string_view loaded, size_t fresh, bool done) override;
    // List mode needs nothing of a file but the answer.
    bool NeedsWholeFile() const override;
    size_t Overlap() const override;
    // Whether record is the one this watch last saw to its end or to a hit,
    // and if so, in hit, whether a string occurs in it; forgets it either way.
    bool TakeVerdict(std::string_view record, bool& hit);
    // Forgets the record last seen, before the next load.
    void Forget() { decided_ = false; }

   private:
    const Command& command_;
    const char* data_ = nullptr;  // the record seen, as its bytes lay when last seen
    size_t size_ = 0;
    bool decided_ = false;  // seen to its end or to a hit
    bool hit_ = false;
  };
  FirstHitWatch first_hit_watch_{*this};
  int64_t loaded_bytes_ = 0;  // for TakeLoadedBytes
  std::shared_ptr<const PreparedSearch> prepared_;
  bool shares_prepared_ = false;  // a worker's copy: prepared_ is the walk's
  SetScanScratch set_scratch_;
  // Scratch space of the match finder, reused from candidate to candidate so
  // that a search allocates nothing per hit.
  std::vector<uint64_t> line_seen_;   // one bit per line: listed already
  std::vector<HitLine> merged_hits_;  // hit_lines merged with a later string's lines
  // Scratch space of the match report: a hit's converted text and one line.
  DynArray report_text_;
  DynArray report_line_;
  // The walk's work ahead, while the run has worker threads.
  std::unique_ptr<WalkAhead> walk_ahead_;
  // The work ahead's levels as the walk hands them on: the folder of the
  // entry ActOnEntry acts on, that entry's directory if it was listed
  // ahead, and the folder DescendInto enters for the WalkLevel it calls.
  FolderAhead* acting_folder_ = nullptr;
  FolderAhead* listed_ahead_ = nullptr;
  FolderAhead* entered_folder_ = nullptr;
  // The output for programs' working space, under --json only.
  std::unique_ptr<JsonScratch> json_;
  // Scratch space for highlights, used only when the host shows them.
  std::vector<zovix::HighlightSpan> hit_spans_;    // of one hit text
  std::vector<zovix::HighlightSpan> piece_spans_;  // of one printed piece
};

}  // namespace trawl

#endif  // TRAWL_COMMAND_H_
