// The concrete host for one run: paged output, keyboard, standard error,
// system items, shared blocks, the ending services, and the database-file
// and operating-system file services.
//
// Ending services throw HostEnding; Run catches it, finishes the run
// (flushes output, hands over the print job) and gives the exit status.
// Everything the run opened is released when the object is destroyed.
#ifndef ZOVIX_HOST_CORE_HOST_IMPL_H_
#define ZOVIX_HOST_CORE_HOST_IMPL_H_

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/error_stream.h"
#include "host/core/host_config.h"
#include "host/core/keyboard.h"
#include "host/files/database_files.h"
#include "host/files/os_files.h"
#include "host/host.h"
#include "host/output/out_stream.h"
#include "host/output/paged_output.h"
#include "host/parallel/reclaiming_calls.h"
#include "host/parallel/work_pool.h"
#include "host/run.h"

namespace zovix {

class HostImpl final : public Host {
 public:
  // in_tty, out_tty, err_tty: whether each stream is a terminal.
  HostImpl(const std::vector<std::string>& words, const HostConfig& config,
           const HostStreams& streams, bool in_tty, bool out_tty, bool err_tty, OsCalls& os);
  ~HostImpl() override;

  // Runs the command and finishes the run; the exit status.
  int Run(EntryPoint entry);

  void StartUp(void* start_argument) override;
  void SetCaseEmulation(int on) override;
  void UtilityHook(int argument) override;
  DynArray* AttachBlock(std::string_view name, int slots) override;
  DynArray SystemItem(int number) override;
  int64_t SizeLimit() override { return config_.size_limit; }

  [[noreturn]] void StopRun() override;
  [[noreturn]] void ExitRun(int status) override;
  [[noreturn]] void StopWithMessage(int message, std::string_view parameter) override;
  [[noreturn]] void StopAtNestingLimit() override;

  void PrintLine(std::string_view text) override;
  void PrintText(std::string_view text) override;
  bool ShowsHighlights() override;
  void PrintHighlighted(std::string_view text, std::span<const HighlightSpan> spans) override;
  void PrintBlank() override;
  void TerminalLine(std::string_view text) override;
  void SetPrinter(int on) override;
  void SetHeading(std::string_view heading) override;
  void InputLine(DynArray& line) override;
  void Prompt(std::string_view text) override;
  void SetPagePause(bool on) override { paged_.SetPause(on); }

  int OpenFile(std::string_view dict, std::string_view name, FileHandle& file) override;
  ListHandle SelectFile(FileHandle file) override;
  ListHandle SelectValues(std::string_view values) override;
  ListHandle SelectDefault() override;
  int ReadNext(ListHandle list, DynArray& key) override;
  int ReadRecord(FileHandle file, std::string_view key, DynArray& record) override;
  void CloseFile(FileHandle file) override;
  int ReadNextRecord(ListHandle list, FileHandle file, DynArray& key, std::string_view& record,
                     int& outcome) override;
  std::vector<std::unique_ptr<RecordPiece>> SplitRecords(ListHandle list, FileHandle file) override;

  int PathStatus(std::string_view path, PathInfo& info) override;
  int LinkStatus(std::string_view path, PathInfo& info) override;
  ListedType ListedTypeOf(std::string_view path) override;
  int HeldFolderStatus(std::string_view path, PathInfo& info) override;
  int OpenForReading(std::string_view path, FinalLink final_link) override;
  bool StandardInputIsTerminal() override { return in_tty_; }
  int OpenStandardInput() override;
  int HandleStatus(int handle, PathInfo& info) override;
  int64_t ReadBytes(int handle, char* buffer, int64_t count) override;
  int SeekToStart(int handle) override;
  int CloseHandle(int handle) override;
  int OsErrorCode() override;
  void SetOsErrorCode(int code) override;
  void ReportOsError(std::string_view text) override;
  void WriteErrorStream(std::string_view format,
                        std::initializer_list<std::string_view> args) override;
  void WarningLine(std::string_view text) override;
  WorkPool* Workers() override;
  std::unique_ptr<RecordingHost> NewRecordingHost() override;
  void SetOutputEcho(std::unique_ptr<OutputEcho> echo) override;
  int64_t ElapsedNanoseconds() override;
  void SetDescriptorReclaimer(std::function<bool()> reclaim) override {
    own_calls_.SetReclaimer(std::move(reclaim));
  }

 private:
  // Ends the run when standard output has failed: quietly for a closed
  // pipe, else with one line and status 2.
  void CheckOutput() {
    if (out_.failed()) OutputFailed();
    if (quit_at_pause_) StopRun();
  }
  [[noreturn]] void OutputFailed();
  // Reports a failed standard output once; the status it calls for.
  int ReportOutputFailure();
  // The status StopRun ends with: 2 once an error line was written, else 0
  // when something was printed (to the terminal or the printer), else 1.
  int StopRunStatus() const;
  int Finish(int status);
  std::string Prefix() const;  // "trawl: "

  std::vector<std::string> words_;
  HostConfig config_;
  OsCalls& os_;
  // The calls of the run's own files, which reclaim what work ahead holds
  // when descriptors run out; the workers' own calls go to os_.
  ReclaimingCalls own_calls_;
  int err_fd_;
  int in_fd_;
  bool in_tty_;
  bool out_tty_;
  OutStream out_;
  Keyboard keyboard_;
  ErrorStream errors_;
  WindowSize window_;  // before paged_, which follows it
  PagedOutput paged_;
  std::unique_ptr<OsFiles> os_files_;
  std::unique_ptr<DatabaseFiles> database_files_;
  // Started on the first call of Workers that has threads to give.
  std::unique_ptr<ThreadPool> workers_;
  std::map<std::string, std::vector<DynArray>, std::less<>> blocks_;
  bool output_failure_reported_ = false;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::unique_ptr<OutputEcho> echo_;
  std::string echo_line_;  // the line echo_ gives, reused
  bool reported_ = false;  // a line of paged output has been printed
  // The user quit at a pause met before a standard-error line.
  bool quit_at_pause_ = false;
  // A prompt is on the screen and no line has been read since.
  bool prompt_open_ = false;
  void* start_argument_ = nullptr;
  int case_emulation_ = 0;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_CORE_HOST_IMPL_H_
