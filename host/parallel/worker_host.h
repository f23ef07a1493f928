// WorkerHost: the RecordingHost the run's host hands out for work done
// ahead on a worker thread (host/parallel/transcript.h).
//
// Its operating-system services go to an OsFiles of its own over the run's
// OsCalls, so handles and the error code never mix with the run's or with
// another worker's; its handles are closed when it is destroyed. So do its
// database-file services, for a hashed file the walk meets and a worker
// searches whole (open, its keys, its records, close): a DatabaseFiles of
// its own, with the run's settings and held folders, so that an open makes
// the calls and takes the turns the run's would, and its error lines are
// recorded; one of their calls that fails for want of descriptors counts
// as running short, as a listing ahead does. Everything else is recorded.
// It never writes anything itself.
#ifndef ZOVIX_HOST_PARALLEL_WORKER_HOST_H_
#define ZOVIX_HOST_PARALLEL_WORKER_HOST_H_

#include <cerrno>

#include "host/core/host_errors.h"
#include "host/files/database_files.h"
#include "host/files/os_files.h"
#include "host/parallel/transcript.h"

namespace zovix {

class WorkerHost final : public RecordedServices<RecordingHost> {
 public:
  // folders: the run's held folders, which paths are resolved from as the
  // run's own calls resolve them. files: the run's database-file settings.
  // colour: whether the run's host shows highlights while its printer is
  // off.
  WorkerHost(OsCalls& os, HeldFolders& folders, const DatabaseFilesSettings& files, bool colour);

  void RecordInto(Transcript* transcript) override {
    transcript_ = transcript;
    files_.ForgetShortage();
    services_short_ = false;
  }
  bool RanShortOfDescriptors() const override {
    return files_.ran_short_of_descriptors() || services_short_;
  }
  int ListFolderAhead(std::string_view path, size_t most_names,
                      const std::function<void(std::string_view)>& name) override;
  void DropFolderAhead(int folder) override;
  int HeldFolder(std::string_view path) override;
  void WorkIn(std::string_view path, int folder) override;

  void StartUp(void*) override {}
  void SetCaseEmulation(int) override {}
  void UtilityHook(int) override {}
  DynArray* AttachBlock(std::string_view name, int slots) override;
  DynArray SystemItem(int number) override;

  [[noreturn]] void StopRun() override;
  [[noreturn]] void ExitRun(int status) override;
  [[noreturn]] void StopWithMessage(int message, std::string_view parameter) override;
  [[noreturn]] void StopAtNestingLimit() override;

  // The report, terminal and error lines, the printer switch and the
  // heading are recorded (RecordedServices); an OS error's message is made
  // when the report is played, from the same code.
  bool ShowsHighlights() override { return colour_ && !printer_on(); }
  void InputLine(DynArray& line) override;
  // Prompts and the page pause belong to the run's own set-up, never to the
  // work done ahead: a call is refused, as InputLine is.
  void Prompt(std::string_view text) override;
  void SetPagePause(bool on) override;

  int OpenFile(std::string_view dict, std::string_view name, FileHandle& file) override;
  ListHandle SelectFile(FileHandle file) override;
  ListHandle SelectValues(std::string_view values) override;
  ListHandle SelectDefault() override;
  int ReadNext(ListHandle list, DynArray& key) override;
  int ReadRecord(FileHandle file, std::string_view key, DynArray& record) override;
  void CloseFile(FileHandle file) override;
  int ReadNextRecord(ListHandle list, FileHandle file, DynArray& key, std::string_view& record,
                     int& outcome) override;

  int PathStatus(std::string_view path, PathInfo& info) override;
  int LinkStatus(std::string_view path, PathInfo& info) override;
  ListedType ListedTypeOf(std::string_view path) override;
  int OpenForReading(std::string_view path, FinalLink final_link) override;
  int HandleStatus(int handle, PathInfo& info) override;
  int64_t ReadBytes(int handle, char* buffer, int64_t count) override;
  int SeekToStart(int handle) override;
  int CloseHandle(int handle) override;
  int OsErrorCode() override;
  void SetOsErrorCode(int code) override;

 private:
  Transcript& transcript() override { return *transcript_; }

  // An error sink that drops what it gets: OsFiles reports nothing here,
  // since ReportOsError is recorded before it reaches it.
  class NoErrors final : public ErrorSink {
   public:
    void ErrorLine(std::string_view) override {}
  };
  // Counts the lines a listing ahead would have shown.
  class CountedErrors final : public ErrorSink {
   public:
    void ErrorLine(std::string_view) override { ++lines; }
    int lines = 0;
  };

  [[noreturn]] void Unsupported(std::string_view service);
  // Notes a listing ahead or a database-file service that failed with
  // code for want of descriptors.
  void NoteShortage(int code);
  // Runs a database-file service and notes a call of it that failed for
  // want of descriptors: the error code such a failure leaves is the last
  // one set, as the service ends there.
  template <typename Service>
  auto NotingShortage(Service service) {
    errno = 0;
    auto result = service();
    NoteShortage(errno);
    return result;
  }

  Transcript* transcript_ = nullptr;
  bool colour_ = false;
  OsCalls& os_;
  HeldFolders& folders_;
  NoErrors no_errors_;
  OsFiles files_;
  // A listing ahead or a database-file service ran short of descriptors.
  bool services_short_ = false;
  HostErrors database_errors_{*this};  // recorded
  DatabaseFiles database_files_;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_PARALLEL_WORKER_HOST_H_
