// The Zovix host: every service the command uses outside itself.
//
// The command reaches the world only through this interface. The host starts
// the command through its entry symbol and hands it a `Host*` as the context
// handle; the command passes nothing else back. Files and lists are small
// integer handles owned by the host and released when the command ends.
//
// Ending services never return. The host flushes all output, hands over any
// print job and unwinds to its launcher, which exits with the status.
#ifndef ZOVIX_HOST_HOST_H_
#define ZOVIX_HOST_HOST_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "values/dyn_array.h"

namespace zovix {

// A database file opened with OpenFile; 0 is "unset".
using FileHandle = int;
// A key list made by SelectFile, SelectValues or SelectDefault; 0 is "unset".
using ListHandle = int;

// Outcomes of OpenFile and ReadRecord. Any other value is the "third
// outcome": the caller passes the item over.
inline constexpr int kOutcomeFailed = 0;
inline constexpr int kOutcomeOk = 1;
inline constexpr int kOutcomeOther = 2;

// System items.
inline constexpr int kItemPageWidth = 2;
inline constexpr int kItemSelectListActive = 11;
inline constexpr int kItemTitle = 100;
inline constexpr int kItemCommandWords = 1000;

// The search size limit when ZOVIX_SIZE_LIMIT does not set one: the most
// bytes of a plain file that are searched. 0 stands for no limit.
inline constexpr int64_t kDefaultSizeLimit = int64_t{2} * 1024 * 1024;
inline constexpr int64_t kNoSizeLimit = 0;

// Host messages.
inline constexpr int kMessageCannotOpenFile = 201;

// POSIX file-type bits of PathInfo::mode.
inline constexpr uint32_t kModeDirectory = 0x4000;
inline constexpr uint32_t kModeRegular = 0x8000;
inline constexpr uint32_t kModeCharSpecial = 0x2000;
inline constexpr uint32_t kModeSymbolicLink = 0xA000;
inline constexpr uint32_t kModeFifo = 0x1000;

class WorkPool;    // host/parallel/work_pool.h
class Transcript;  // host/parallel/transcript.h
class RecordingHost;
class Host;

// A piece of a hashed file's records, read on its own (its own reader), so
// that pieces can be searched on several threads at once (SplitRecords).
class RecordPiece {
 public:
  virtual ~RecordPiece() = default;
  // As Host::ReadNextRecord over this piece's records; its error lines go
  // to errors (the run's host, or a worker's recording host) as
  // WriteErrorStream("%s\n") lines.
  virtual int ReadNextRecord(Host& errors, DynArray& key, std::string_view& record,
                             int& outcome) = 0;
};

// How a command word that holds a mark byte travels in system item 1000.
//
// Item 1000 holds the command words one per attribute, so a word holding an
// attribute, value or sub-value mark (0xFE, 0xFD, 0xFC: "þ", "ý" and "ü" in
// Latin-1) would fall apart into made-up words. The host gives such a word
// instead as a NUL byte, which no typed word can hold, followed by the
// word's bytes with each mark byte written as a NUL and the mark's byte
// with its top bit cleared. The command tells such a word by its first
// byte and decodes it only to name it in a message: no path, key or search
// string can hold a mark, so the word is refused, never used.
inline bool HoldsMarkByte(std::string_view word) {
  return std::any_of(word.begin(), word.end(), IsMark);
}

// The form a word takes in item 1000: itself, or its encoded form when it
// holds a mark byte.
inline std::string CommandWordForm(std::string_view word) {
  if (!HoldsMarkByte(word)) return std::string(word);
  std::string out(1, '\0');
  for (const char c : word) {
    if (IsMark(c)) {
      out += '\0';
      out += static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    } else {
      out += c;
    }
  }
  return out;
}

inline bool IsMarkedWord(std::string_view form) { return !form.empty() && form[0] == '\0'; }

// The word as typed, from its form in item 1000.
inline std::string TypedWord(std::string_view form) {
  if (!IsMarkedWord(form)) return std::string(form);
  std::string out;
  for (size_t i = 1; i < form.size(); ++i) {
    if (form[i] == '\0' && i + 1 < form.size()) {
      out += static_cast<char>(static_cast<unsigned char>(form[++i]) | 0x80);
    } else {
      out += form[i];
    }
  }
  return out;
}

// Whether OpenForReading follows a symbolic link that the path's last
// name is: kRefuse fails with the error code ELOOP instead.
enum class FinalLink { kFollow, kRefuse };

// What the listing of a folder said an entry was, where the system's
// listing told (d_type): a regular file, a directory, or not known (another
// type, a type the listing did not give, or a path no held folder listed).
// Only a hint: the entry may have been replaced since it was listed.
enum class ListedType : uint8_t { kUnknown, kRegular, kDirectory };

// Status of a path.
struct PathInfo {
  uint32_t mode = 0;  // st_mode: type bits in the POSIX encoding
  int64_t size = 0;   // length in bytes
  // Which file it is: st_dev and st_ino, the same for every name of one
  // file while it exists.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// A part of a printed line that a terminal showing colour sets off: bytes
// [begin, end) of the line's text, as a hit or as a record's header line.
enum class Highlight : uint8_t { kHit, kHeader };
struct HighlightSpan {
  size_t begin = 0;
  size_t end = 0;
  Highlight kind = Highlight::kHit;
};

// What the paged output gets besides the command's own lines when the
// command writes output for programs: one line for each line the host
// writes to standard error, and one last line when the run ends, however it
// ends. Each call sets `line` (left empty: nothing); the host prints it in
// its place, after the error line and before the run's output is flushed
// for the last time. Called on the run's own thread only, never on a
// worker's; never throws.
class OutputEcho {
 public:
  virtual ~OutputEcho() = default;
  // error_line: the bytes written to standard error, without the line end.
  virtual void ForErrorLine(std::string_view error_line, std::string& line) = 0;
  virtual void AtEnd(std::string& line) = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // --- Start-up -----------------------------------------------------------
  // Roles the command calls at entry; it relies on no result of them.
  virtual void StartUp(void* start_argument) = 0;
  virtual void SetCaseEmulation(int on) = 0;
  virtual void UtilityHook(int argument) = 0;

  // The named shared block of `slots` value slots. Attaching the same name
  // again gives the same slots. The pointer stays valid until the command
  // ends; slot i is result[i].
  virtual DynArray* AttachBlock(std::string_view name, int slots) = 0;

  // System items: 2 page width of the current output (the printer's while
  // it is on), 11 "1" when a select list is active else "0", 100 the title
  // text, 1000 the command words, one per attribute, command name first.
  // A word holding a mark byte is given in its marked form
  // (CommandWordForm above).
  virtual DynArray SystemItem(int number) = 0;

  // The search size limit (ZOVIX_SIZE_LIMIT): a plain file of more bytes is
  // not searched; kNoSizeLimit for none.
  virtual int64_t SizeLimit() { return kDefaultSizeLimit; }

  // --- Ending: none of these returns ---------------------------------------
  [[noreturn]] virtual void StopRun() = 0;
  [[noreturn]] virtual void ExitRun(int status) = 0;
  [[noreturn]] virtual void StopWithMessage(int message, std::string_view parameter) = 0;
  [[noreturn]] virtual void StopAtNestingLimit() = 0;

  // --- Paged output ---------------------------------------------------------
  // To the printer while it is switched on, else the terminal (standard
  // output). Under a heading, the heading heads every page.
  virtual void PrintLine(std::string_view text) = 0;
  virtual void PrintText(std::string_view text) = 0;  // no line end
  // Whether lines printed now show highlights: the paged output goes to the
  // terminal and colour is on (ZOVIX_COLOR, NO_COLOR). A caller looks for
  // highlight spans only when it does.
  virtual bool ShowsHighlights() { return false; }
  // PrintLine with parts of text set off. The spans lie inside text, in
  // rising order and apart; the colour codes around them take no column
  // and the text is otherwise printed exactly as PrintLine prints it.
  virtual void PrintHighlighted(std::string_view text, std::span<const HighlightSpan> spans) {
    (void)spans;
    PrintLine(text);
  }
  virtual void PrintBlank() = 0;
  // One line on the terminal only, printer on or not.
  virtual void TerminalLine(std::string_view text) = 0;
  virtual void SetPrinter(int on) = 0;
  // Heading codes in single quotes: 'T' time and date, 'D' date, 'P' page
  // number, 'L' line end, 'N' no pause between pages; '' is one quote.
  virtual void SetHeading(std::string_view heading) = 0;
  // One keyboard line without its line end; "" at end of input.
  virtual void InputLine(DynArray& line) = 0;
  // A prompt for the next keyboard line, without a line end. Shown only
  // when standard input is a terminal: on the terminal's paged output when
  // standard output is one too, else on standard error, so that output to
  // a file or pipe holds only the report. Every host says what it does with
  // one (a worker's refuses it), so that none is dropped unseen.
  virtual void Prompt(std::string_view text) = 0;
  // Off: no pause between terminal pages in any form of output, whatever
  // the heading says.
  virtual void SetPagePause(bool on) = 0;

  // From now on every error line and the run's end are echoed through
  // echo, which the host keeps until the run has ended (the command's own
  // objects are gone by then). A host without a run of its own (a
  // worker's, whose lines are played on the run's) drops it.
  virtual void SetOutputEcho(std::unique_ptr<OutputEcho> echo) { echo.reset(); }
  // Nanoseconds since the run started, or the fixed number the host's
  // setting gives for reproducible output.
  virtual int64_t ElapsedNanoseconds() { return 0; }

  // --- Database files -------------------------------------------------------
  // dict is "DICT" or "". name: a database file name, "DICT " and a name,
  // the path of a hashed file, or of a directory. Outcome 1 opened (file
  // set), 0 not, other: a path that is neither (the file is set to an empty
  // one)
  // After 0 the error code holds the reason (ReportOsError tells it).
  virtual int OpenFile(std::string_view dict, std::string_view name, FileHandle& file) = 0;
  virtual ListHandle SelectFile(FileHandle file) = 0;
  virtual ListHandle SelectValues(std::string_view values) = 0;
  virtual ListHandle SelectDefault() = 0;
  // Non-zero and the next key; 0 at the end.
  virtual int ReadNext(ListHandle list, DynArray& key) = 0;
  // 1 read, 0 no such record, other: damaged (the host has written a line
  // naming the file and the key).
  virtual int ReadRecord(FileHandle file, std::string_view key, DynArray& record) = 0;
  // Releases an open file (a directory too) and every list made from it;
  // the handle may be given out again. Unset or closed handles are ignored.
  virtual void CloseFile(FileHandle file) = 0;
  // ReadNext and ReadRecord in one step, with the record in place: non-zero,
  // the next key of list, and the outcome of reading its record from file
  // (as ReadRecord's, with the same error lines); on outcome 1 record views
  // the record's bytes in the host's own buffer, valid until the next
  // database-file call. 0 at the end of the list.
  virtual int ReadNextRecord(ListHandle list, FileHandle file, DynArray& key,
                             std::string_view& record, int& outcome) = 0;

  // --- Operating system ------------------------------------------------------
  // 0 and the status; else -1 with the error code set.
  virtual int PathStatus(std::string_view path, PathInfo& info) = 0;
  virtual int LinkStatus(std::string_view path, PathInfo& info) = 0;
  // What the last listing of the held folder path lies directly in said of
  // path's last name; no system call. A caller that acts on it still checks
  // what it opens (HandleStatus), as the type may have changed since.
  virtual ListedType ListedTypeOf(std::string_view /*path*/) { return ListedType::kUnknown; }
  // 0 and the status of the folder that OpenFile opened for path and holds
  // (the latest, if several), taken from its open descriptor; else -1 (no
  // such folder, or a host that holds none).
  virtual int HeldFolderStatus(std::string_view /*path*/, PathInfo& /*info*/) { return -1; }
  // A handle >= 0, or negative with the error code set. Never blocks and
  // never takes a controlling terminal. Through a followed link only a
  // regular file is opened for reading: anything else gets a handle whose
  // status tells what it is and which reads nothing.
  virtual int OpenForReading(std::string_view path, FinalLink final_link) = 0;
  // Whether standard input is a terminal; a host without one says it is,
  // so that nothing is read from it in place of a file.
  virtual bool StandardInputIsTerminal() { return true; }
  // A handle reading standard input from where it stands (ReadBytes,
  // CloseHandle; never SeekToStart), or negative with the error code set.
  virtual int OpenStandardInput() { return -1; }
  // 0 and the status of what an open handle refers to (the file actually
  // opened, whatever the path names by now); else -1 with the error code.
  virtual int HandleStatus(int handle, PathInfo& info) = 0;
  // Bytes read: count unless end of file comes first; negative on error.
  virtual int64_t ReadBytes(int handle, char* buffer, int64_t count) = 0;
  virtual int SeekToStart(int handle) = 0;
  virtual int CloseHandle(int handle) = 0;
  // The operating system's error code (errno) as the last failing call left
  // it, and a way to set it.
  virtual int OsErrorCode() = 0;
  virtual void SetOsErrorCode(int code) = 0;
  // A standard-error line: text, ": ", the error code's message (perror).
  virtual void ReportOsError(std::string_view text) = 0;
  // Formatted output to standard error. The format knows %s (the next
  // argument, bytes as they are), %d (the next argument, a decimal text
  // passed as is) and %%.
  virtual void WriteErrorStream(std::string_view format,
                                std::initializer_list<std::string_view> args) = 0;
  // One line on standard error that is no error (a warning): unlike the
  // lines of WriteErrorStream and ReportOsError it leaves the exit status
  // of StopRun as it is.
  virtual void WarningLine(std::string_view text) { WriteErrorStream("%s\n", {text}); }

  // --- Working ahead ---------------------------------------------------------
  // The run's worker threads, or nullptr when the run has one thread. The
  // pool starts its threads only as work arrives.
  virtual WorkPool* Workers() { return nullptr; }
  // A host for one worker of the pool, recording what reaches the user;
  // nullptr when the run has no workers.
  virtual std::unique_ptr<RecordingHost> NewRecordingHost();
  // Work ahead that holds descriptors: when an open of the run's own (made
  // on the thread that calls this) fails for want of descriptors, reclaim
  // is called to stop the work and close what it holds, and gives whether
  // it freed anything; the open is then made once more. Empty: none is.
  virtual void SetDescriptorReclaimer(std::function<bool()> reclaim) { (void)reclaim; }
  // The records list (a hashed file's keys from SelectFile, none read yet)
  // would give with ReadNextRecord from file, as pieces that give together,
  // piece after piece, the same keys, records, outcomes and error lines;
  // the list is then spent. Empty when the list is not worth splitting or
  // cannot be split: it is then read as usual.
  virtual std::vector<std::unique_ptr<RecordPiece>> SplitRecords(ListHandle list, FileHandle file) {
    (void)list;
    (void)file;
    return {};
  }
};

// A Host for one worker thread. Its operating-system services are real and
// its own (handles and error code apart from the run's), and so are those
// that search a hashed file whole (OpenFile, SelectFile, ReadNext,
// ReadNextRecord, CloseFile); every other call that reaches the user is
// added to the transcript set with RecordInto (host/parallel/transcript.h).
// Services a worker has no business with (named keys and the select list,
// ReadRecord, the keyboard, system items, shared blocks) are recorded as
// unsupported and end the work item. It has no workers of its own
// (Workers gives nullptr) and splits no records: a pool task that waited
// for other tasks could wait for ever.
class RecordingHost : public Host {
 public:
  // Where calls are recorded from now on; must be set before any call.
  virtual void RecordInto(Transcript* transcript) = 0;
  // Whether an operating-system call made since RecordInto failed for want
  // of descriptors (EMFILE, ENFILE): what was recorded may then hold a
  // failure the run, which holds fewer descriptors than its work ahead,
  // would not have met.
  virtual bool RanShortOfDescriptors() const = 0;

  // A folder the walk is about to descend into, opened and listed ahead of
  // it: path as the walk will open it, each name handed to `name` in the
  // listing's order. Gives the folder's descriptor, parked until the run's
  // own open of path takes it over; -1, with nothing left open, when the
  // folder cannot be opened or listed without a line to show, or has more
  // than most_names names (its listing would hold too much memory ahead of
  // the walk), which the walk then does itself.
  virtual int ListFolderAhead(std::string_view path, size_t most_names,
                              const std::function<void(std::string_view)>& name) = 0;
  // Closes a folder ListFolderAhead gave that the run never took over.
  virtual void DropFolderAhead(int folder) = 0;
  // The descriptor of the folder the run holds for path (as the walk
  // formed it), or -1.
  virtual int HeldFolder(std::string_view path) = 0;
  // Work on the entries of the folder of path, held as folder (from
  // HeldFolder or ListFolderAhead) until the next call: their paths
  // resolve from it without looking it up each time. folder -1 ends that.
  virtual void WorkIn(std::string_view path, int folder) = 0;
};

inline std::unique_ptr<RecordingHost> Host::NewRecordingHost() { return nullptr; }

}  // namespace zovix

#endif  // ZOVIX_HOST_HOST_H_
