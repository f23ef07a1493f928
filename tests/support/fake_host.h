// FakeHost: a Host for unit tests of the command's routines.
//
// Output, terminal lines, error lines, the printer switch and the headings
// are recorded in a Transcript, as work done ahead records them, and read
// as its text (out(), err(), ...); ending services throw FakeEnd, which a
// test catches to read the status. Database files live in memory (name -> key -> record, keys in
// byte order); the operating-system services are the real ones, so tests of
// classification and the walk use real files in a TempTree. Directories
// opened with OpenFile list their entries in byte order.
//
// Tests of whole commands should prefer RunTrawl (the real host); FakeHost
// is for calling one routine with a chosen state.
#ifndef TESTS_SUPPORT_FAKE_HOST_H_
#define TESTS_SUPPORT_FAKE_HOST_H_

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/parallel/transcript.h"

namespace trawl::testing {

// Thrown by the ending services.
struct FakeEnd {
  enum class Kind { kStopRun, kExitRun, kStopWithMessage, kNestingLimit };
  Kind kind;
  int status;             // what the real host would exit with
  std::string parameter;  // StopWithMessage's parameter
};

class FakeHost : public zovix::RecordedServices<zovix::Host> {
 public:
  // --- What a test sets up ------------------------------------------------
  std::vector<std::string> words = {"trawl"};  // system item 1000
  int terminal_width = 80;                     // item 2, printer off
  int printer_width = 132;                     // item 2, printer on
  bool select_list_active = false;             // item 11
  std::vector<std::string> select_list;        // what SelectDefault gives
  std::string title = "Zovix";                 // item 100
  std::deque<std::string> input;               // InputLine's lines; "" after
  bool highlights = false;                     // ShowsHighlights, printer off
  // Database files: files["ORDERS"]["K1"] = "record"; a dictionary is
  // files["DICT ORDERS"]. A record of damaged_record gives the third outcome.
  std::map<std::string, std::map<std::string, std::string>> files;
  std::string damaged_record =
      "\x01"
      "damaged";

  // --- What a test reads ----------------------------------------------------
  // What the recorded calls show (host/parallel/transcript.h): the report
  // with the printer off (highlights as <<hit>> and {{header}}), with it
  // on, the terminal lines, the error lines, every heading in order.
  zovix::TranscriptText text() const { return zovix::TranscriptText::Of(transcript_); }
  std::string out() const { return text().out; }
  std::string printer() const { return text().printer; }
  std::string terminal() const { return text().terminal; }
  std::string err() const { return text().err; }
  std::vector<std::string> headings() const { return text().headings; }
  using RecordedServices::printer_on;
  // Forgets what was recorded so far; the printer stays as it is.
  void ForgetRecorded();
  const zovix::Transcript& recorded() const { return transcript_; }

  std::string prompts;                    // Prompt texts, in order
  bool page_pause = true;                 // as SetPagePause left it
  int input_reads = 0;                    // InputLine calls
  std::vector<std::string> opened;        // OpenFile names, "DICT NAME" for dicts
  std::vector<zovix::FileHandle> closed;  // CloseFile handles, in order

  // --- Host -----------------------------------------------------------------
  void StartUp(void*) override {}
  void SetCaseEmulation(int) override {}
  void UtilityHook(int) override {}
  zovix::DynArray* AttachBlock(std::string_view name, int slots) override;
  zovix::DynArray SystemItem(int number) override;
  [[noreturn]] void StopRun() override;
  [[noreturn]] void ExitRun(int status) override;
  [[noreturn]] void StopWithMessage(int message, std::string_view parameter) override;
  [[noreturn]] void StopAtNestingLimit() override;
  bool ShowsHighlights() override { return highlights && !printer_on(); }
  void InputLine(zovix::DynArray& line) override;
  void Prompt(std::string_view text) override { prompts.append(text); }
  void SetPagePause(bool on) override { page_pause = on; }
  int OpenFile(std::string_view dict, std::string_view name, zovix::FileHandle& file) override;
  zovix::ListHandle SelectFile(zovix::FileHandle file) override;
  zovix::ListHandle SelectValues(std::string_view values) override;
  zovix::ListHandle SelectDefault() override;
  int ReadNext(zovix::ListHandle list, zovix::DynArray& key) override;
  int ReadRecord(zovix::FileHandle file, std::string_view key, zovix::DynArray& record) override;
  void CloseFile(zovix::FileHandle file) override;
  // ReadNext, then ReadRecord into a buffer of its own that the record views.
  int ReadNextRecord(zovix::ListHandle list, zovix::FileHandle file, zovix::DynArray& key,
                     std::string_view& record, int& outcome) override;
  int PathStatus(std::string_view path, zovix::PathInfo& info) override;
  int LinkStatus(std::string_view path, zovix::PathInfo& info) override;
  int OpenForReading(std::string_view path, zovix::FinalLink final_link) override;
  int HandleStatus(int handle, zovix::PathInfo& info) override;
  int64_t ReadBytes(int handle, char* buffer, int64_t count) override;
  int SeekToStart(int handle) override;
  int CloseHandle(int handle) override;
  int OsErrorCode() override { return error_code_; }
  void SetOsErrorCode(int code) override { error_code_ = code; }

  ~FakeHost() override;

 protected:
  zovix::Transcript& transcript() override { return transcript_; }

 private:
  zovix::Transcript transcript_;
  struct OpenFileEntry {
    bool directory = false;
    std::string path;  // directory path
    const std::map<std::string, std::string>* records = nullptr;
  };
  std::map<std::string, std::vector<zovix::DynArray>> blocks_;
  std::vector<OpenFileEntry> open_files_;        // handle - 1
  std::vector<std::vector<std::string>> lists_;  // handle - 1
  std::vector<size_t> list_positions_;
  std::vector<int> open_fds_;
  std::map<std::string, std::string> empty_file_;
  int error_code_ = 0;
  zovix::DynArray lent_record_;
};

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_FAKE_HOST_H_
