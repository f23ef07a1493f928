#include "host/core/host_impl.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include "host/core/ending.h"
#include "host/parallel/thread_count.h"
#include "host/parallel/worker_host.h"

namespace zovix {
namespace {

// The descriptor limit below which a run does without worker threads (see
// Workers).
constexpr rlim_t kDescriptorsForWorkers = 1024;

PagedOutputConfig PagedConfig(const HostConfig& config, bool in_tty, bool out_tty,
                              WindowSize& window) {
  PagedOutputConfig paged;
  paged.terminal_depth = config.terminal_depth;
  paged.terminal_width = config.terminal_width;
  paged.window = &window;
  paged.terminal_visible = out_tty;
  paged.highlights = config.colour;
  paged.pause_allowed = in_tty && out_tty;
  paged.printer_depth = config.printer_depth;
  paged.printer_width = config.printer_width;
  paged.clock = config.clock;
  return paged;
}

// The kernel's table of a process's descriptors starts 64 wide and doubles
// as higher numbers are opened; once threads share the table, every
// doubling waits for the other processors to pass a quiescent point, which
// costs milliseconds. A copy of a descriptor at kDescriptorsForWorkers - 1,
// closed at once, widens the table to what a run with workers holds, while
// the process has one thread. The limit allows the number: a run below it
// has no workers. Nothing is lost if no descriptor is open to copy.
void WidenDescriptorTable(OsCalls& os) {
  for (int fd = 0; fd <= 2; ++fd) {
    const int copy = os.Fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(kDescriptorsForWorkers) - 1);
    if (copy >= 0) {
      os.Close(copy);
      return;
    }
  }
}

// Whether the machine has a processor free for one more of the run's
// threads: fewer tasks running or ready to run than the processors the
// run may use (its own running threads are among the tasks). When the
// count cannot be read, a processor is taken to be free.
bool ProcessorFree(OsCalls& os, int processors) {
  const int fd = os.Open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char text[128];
  const ssize_t got = os.Read(fd, text, sizeof text);
  os.Close(fd);
  if (got <= 0) return true;
  const int running = RunnableTasks(std::string_view(text, static_cast<size_t>(got)));
  return running < 0 || running < processors;
}

// Under a limit on the address space, the workers that fit in a quarter
// of it (0: none), of `wanted`. Each takes its stack (the stack limit's
// size, 8 MiB when there is none) and a memory arena of the C library
// (64 MiB reserved): started up to the limit, they would leave the search
// itself without memory where the one-thread run has enough.
int ThreadsTheAddressSpaceHolds(OsCalls& os, int wanted) {
  struct rlimit space {};
  if (os.ResourceLimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return wanted;
  constexpr rlim_t kMiB = rlim_t{1} << 20;
  rlim_t stack = 8 * kMiB;
  struct rlimit stack_limit {};
  if (os.ResourceLimit(RLIMIT_STACK, &stack_limit) == 0 && stack_limit.rlim_cur != RLIM_INFINITY) {
    stack = std::max(stack, stack_limit.rlim_cur);
  }
  const rlim_t fit = space.rlim_cur / 4 / (stack + 64 * kMiB);
  return static_cast<int>(std::min<rlim_t>(fit, static_cast<rlim_t>(wanted)));
}

}  // namespace

HostImpl::HostImpl(const std::vector<std::string>& words, const HostConfig& config,
                   const HostStreams& streams, bool in_tty, bool out_tty, bool err_tty, OsCalls& os)
    : words_(words),
      config_(config),
      os_(os),
      own_calls_(os),
      err_fd_(streams.err_fd),
      in_fd_(streams.in_fd),
      in_tty_(in_tty),
      out_tty_(out_tty),
      out_(os, streams.out_fd),
      keyboard_(os, streams.in_fd),
      errors_(os, streams.err_fd, err_tty, out_),
      window_(os, streams.out_fd, out_tty),
      paged_(PagedConfig(config, in_tty, out_tty, window_), out_, keyboard_),
      os_files_(std::make_unique<OsFiles>(own_calls_, errors_)),
      database_files_(std::make_unique<DatabaseFiles>(config.files, own_calls_, errors_,
                                                      &os_files_->folders())) {
  if (words_.empty()) words_.emplace_back("trawl");
  // Standard error on the terminal the pages are shown on takes rows of
  // them. Quitting at a pause met there ends the run at the next check of
  // the output, and nothing more is written to standard error meanwhile.
  if (err_tty && out_tty) {
    errors_.SetBeforeShown([this](std::string_view shown) {
      if (quit_at_pause_) return false;
      try {
        paged_.BeforeShownBeside(shown);
      } catch (const HostEnding&) {
        quit_at_pause_ = true;
        return false;
      }
      return true;
    });
  }
}

HostImpl::~HostImpl() = default;

std::string HostImpl::Prefix() const { return words_.front() + ": "; }

int HostImpl::Run(EntryPoint entry) {
  int status = kStatusDone;
  if (config_.threads.setting_invalid) {
    errors_.NoticeLine(Prefix() + "ZOVIX_THREADS is not a positive integer; using " +
                       std::to_string(config_.threads.threads) + " threads");
  }
  for (const std::string& warning : config_.warnings) errors_.NoticeLine(Prefix() + warning);
  try {
    entry(this, &start_argument_);
    // A command that returns has ended as StopRun ends it.
    status = StopRunStatus();
  } catch (const HostEnding& ending) {
    status = ending.status;
  } catch (const std::bad_alloc&) {
    errors_.ErrorLine(Prefix() + "out of memory");
    status = kStatusFailed;
  } catch (const std::exception& e) {
    errors_.ErrorLine(Prefix() + "stopped: " + e.what());
    status = kStatusFailed;
  }
  return Finish(status);
}

int HostImpl::StopRunStatus() const {
  if (quit_at_pause_) return kStatusDone;
  if (errors_.wrote_error()) return kStatusFailed;
  return reported_ ? kStatusDone : kStatusNothingFound;
}

int HostImpl::ReportOutputFailure() {
  // A reader that closed its end of a pipe has all it wanted: no message,
  // and the run ends as if it had stopped there.
  if (out_.error_code() == EPIPE) return StopRunStatus();
  if (output_failure_reported_) return kStatusFailed;
  output_failure_reported_ = true;
  errors_.ErrorLine(Prefix() +
                    "cannot write to standard output: " + std::strerror(out_.error_code()));
  return kStatusFailed;
}

void HostImpl::OutputFailed() { throw HostEnding{ReportOutputFailure()}; }

int HostImpl::Finish(int status) {
  // The echo's last line comes after everything else the run printed.
  if (echo_ != nullptr) {
    echo_line_.clear();
    echo_->AtEnd(echo_line_);
    if (!echo_line_.empty()) paged_.PrintLine(echo_line_);
    errors_.SetEcho(nullptr);
  }
  if (!out_.Flush() || out_.failed()) {
    const int failure = ReportOutputFailure();
    if (failure == kStatusFailed) status = failure;
  }
  if (!HandOverPrintJob(paged_.print_job(), config_.printer, words_.front(), os_, errors_,
                        err_fd_)) {
    status = kStatusFailed;
  }
  // No worker thread outlives the run; then files and handles go.
  workers_.reset();
  database_files_.reset();
  os_files_.reset();
  return status;
}

// --- Start-up ---------------------------------------------------------------

void HostImpl::StartUp(void* start_argument) { start_argument_ = start_argument; }
void HostImpl::SetCaseEmulation(int on) { case_emulation_ = on; }
void HostImpl::UtilityHook(int) {}

DynArray* HostImpl::AttachBlock(std::string_view name, int slots) {
  auto it = blocks_.find(name);
  if (it == blocks_.end()) {
    // A block keeps the size of its first attach: the slots handed out
    // must never move.
    it = blocks_.emplace(std::string(name), std::vector<DynArray>(slots > 0 ? slots : 1)).first;
  }
  return it->second.data();
}

DynArray HostImpl::SystemItem(int number) {
  switch (number) {
    case kItemPageWidth:
      return DynArray(
          std::to_string(paged_.printer_on() ? config_.printer_width : paged_.terminal_width()));
    case kItemSelectListActive: {
      const bool active = database_files_->SelectListActive();
      CheckOutput();
      return DynArray(active ? "1" : "0");
    }
    case kItemTitle:
      return DynArray(config_.title);
    case kItemCommandWords: {
      DynArray words;
      for (std::size_t i = 0; i < words_.size(); ++i) {
        if (i > 0) words.push_back(kAttributeMark);
        words.append(CommandWordForm(words_[i]));
      }
      return words;
    }
    default:
      return DynArray();
  }
}

// --- Ending -------------------------------------------------------------------

void HostImpl::StopRun() { throw HostEnding{StopRunStatus()}; }

void HostImpl::ExitRun(int status) { throw HostEnding{status}; }

void HostImpl::StopWithMessage(int message, std::string_view parameter) {
  std::string line = Prefix();
  if (message == kMessageCannotOpenFile) {
    line += "cannot open file '";
    line += parameter;
    line += "'";
  } else {
    line += "message " + std::to_string(message);
    if (!parameter.empty()) {
      line += ": ";
      line += parameter;
    }
  }
  errors_.ErrorLine(line);
  throw HostEnding{kStatusFailed};
}

void HostImpl::StopAtNestingLimit() {
  errors_.ErrorLine(Prefix() + "stopped: too many nested calls (directory tree too deep?)");
  throw HostEnding{kStatusFailed};
}

// --- Paged output -----------------------------------------------------------------

void HostImpl::PrintLine(std::string_view text) {
  paged_.PrintLine(text);
  reported_ = true;
  CheckOutput();
}
bool HostImpl::ShowsHighlights() { return config_.colour && !paged_.printer_on(); }

void HostImpl::PrintHighlighted(std::string_view text, std::span<const HighlightSpan> spans) {
  paged_.PrintLine(text, spans);
  reported_ = true;
  CheckOutput();
}

void HostImpl::PrintText(std::string_view text) {
  paged_.PrintText(text);
  reported_ = true;
  CheckOutput();
}

void HostImpl::PrintBlank() {
  paged_.PrintLine({});
  reported_ = true;
  CheckOutput();
}

void HostImpl::TerminalLine(std::string_view text) {
  paged_.TerminalLine(text);
  CheckOutput();
}

void HostImpl::SetPrinter(int on) { paged_.SetPrinter(on != 0); }

void HostImpl::SetHeading(std::string_view heading) { paged_.SetHeading(heading); }

void HostImpl::InputLine(DynArray& line) {
  // Whatever is printed shows before the program waits for input. A line
  // already read ahead (typed input from a file or a pipe) waits for
  // nothing, and a write per line would cost more than the reading.
  if (!keyboard_.LineReady()) out_.Flush();
  CheckOutput();
  std::string text;
  keyboard_.ReadLine(text);
  if (keyboard_.over_limit()) {
    // A cut line would be searched for as if it were the whole one.
    errors_.ErrorLine(Prefix() + "keyboard input longer than " + std::to_string(kMaxKeyboardBytes) +
                      " bytes: stopped");
    throw HostEnding{kStatusFailed};
  }
  if (in_tty_ && prompt_open_ && keyboard_.line_unterminated()) {
    // Ctrl-D: the terminal echoed no line end, and the prompt's row would
    // run on into what comes next (the shell's prompt, at the end).
    if (out_tty_) {
      paged_.InputEnded();
    } else {
      errors_.NoticeFormat("\n", {});
    }
    CheckOutput();
  } else if (in_tty_ && out_tty_) {
    paged_.InputEchoed(text);
  }
  prompt_open_ = false;
  line.assign(text);
}

void HostImpl::Prompt(std::string_view text) {
  if (!in_tty_) return;  // nobody types the lines: nobody to ask
  prompt_open_ = !text.empty();
  if (out_tty_) {
    paged_.TerminalText(text);
    CheckOutput();
  } else {
    errors_.NoticeFormat("%s", {text});
    CheckOutput();
  }
}

// --- Database files -------------------------------------------------------------
// The file services may write error lines, which flush standard output
// first: a failure found there ends the run here, outside their code.

int HostImpl::OpenFile(std::string_view dict, std::string_view name, FileHandle& file) {
  errno = 0;
  const int outcome = database_files_->OpenFile(dict, name, file);
  // The reason of a failure, for ReportOsError; a failure the system gave
  // no reason for (a damaged hashed file) reads as an input/output error.
  if (outcome == kOutcomeFailed) os_files_->SetOsErrorCode(errno != 0 ? errno : EIO);
  CheckOutput();
  return outcome;
}

ListHandle HostImpl::SelectFile(FileHandle file) {
  const ListHandle list = database_files_->SelectFile(file);
  CheckOutput();
  return list;
}

ListHandle HostImpl::SelectValues(std::string_view values) {
  const ListHandle list = database_files_->SelectValues(values);
  CheckOutput();
  return list;
}

ListHandle HostImpl::SelectDefault() {
  const ListHandle list = database_files_->SelectDefault();
  CheckOutput();
  return list;
}

int HostImpl::ReadNext(ListHandle list, DynArray& key) {
  const int more = database_files_->ReadNext(list, key);
  CheckOutput();
  return more;
}

int HostImpl::ReadRecord(FileHandle file, std::string_view key, DynArray& record) {
  const int outcome = database_files_->ReadRecord(file, key, record);
  CheckOutput();
  return outcome;
}

void HostImpl::CloseFile(FileHandle file) { database_files_->CloseFile(file); }

int HostImpl::ReadNextRecord(ListHandle list, FileHandle file, DynArray& key,
                             std::string_view& record, int& outcome) {
  const int more = database_files_->ReadNextRecord(list, file, key, record, outcome);
  CheckOutput();
  return more;
}

std::vector<std::unique_ptr<RecordPiece>> HostImpl::SplitRecords(ListHandle list, FileHandle file) {
  // Pieces are for worker threads: a run without them reads the list.
  if (Workers() == nullptr) return {};
  return database_files_->SplitRecords(list, file);
}

// --- Operating system ---------------------------------------------------------------

int HostImpl::PathStatus(std::string_view path, PathInfo& info) {
  return os_files_->PathStatus(path, info);
}
int HostImpl::LinkStatus(std::string_view path, PathInfo& info) {
  return os_files_->LinkStatus(path, info);
}
ListedType HostImpl::ListedTypeOf(std::string_view path) { return os_files_->ListedTypeOf(path); }
int HostImpl::HeldFolderStatus(std::string_view path, PathInfo& info) {
  return os_files_->HeldFolderStatus(path, info);
}
int HostImpl::OpenForReading(std::string_view path, FinalLink final_link) {
  return os_files_->OpenForReading(path, final_link);
}
int HostImpl::OpenStandardInput() { return os_files_->OpenDuplicate(in_fd_); }
int HostImpl::HandleStatus(int handle, PathInfo& info) {
  return os_files_->HandleStatus(handle, info);
}
int64_t HostImpl::ReadBytes(int handle, char* buffer, int64_t count) {
  return os_files_->ReadBytes(handle, buffer, count);
}
int HostImpl::SeekToStart(int handle) { return os_files_->SeekToStart(handle); }
int HostImpl::CloseHandle(int handle) { return os_files_->CloseHandle(handle); }
int HostImpl::OsErrorCode() { return os_files_->OsErrorCode(); }
void HostImpl::SetOsErrorCode(int code) { os_files_->SetOsErrorCode(code); }

void HostImpl::ReportOsError(std::string_view text) {
  os_files_->ReportOsError(text);
  CheckOutput();
}

WorkPool* HostImpl::Workers() {
  if (config_.threads.threads <= 1 || !os_.SafeAcrossThreads()) return nullptr;
  // Work ahead that runs short of descriptors is handed back to the walk,
  // and the run's own opens get back what work ahead holds, except in one
  // place: the pieces of a hashed file's records each open a reader of
  // their own, which the one-thread run does not, and a piece that cannot
  // open its reader is not handed back. Under a low descriptor limit, where
  // that could make a result differ from the one-thread run's, a run has
  // no workers.
  struct rlimit limit {};
  if (os_.ResourceLimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < kDescriptorsForWorkers) {
    return nullptr;
  }
  const int threads = ThreadsTheAddressSpaceHolds(os_, config_.threads.threads);
  if (threads < 1) return nullptr;
  if (!workers_) {
    WidenDescriptorTable(os_);
    // A count the user set is used as it is; the default, every processor,
    // adds a thread only while one is free.
    ThreadPool::ProcessorFree free;
    if (!config_.threads.from_setting) {
      free = [this, processors = AvailableProcessors()] { return ProcessorFree(os_, processors); };
    }
    workers_ = std::make_unique<ThreadPool>(threads, ThreadPool::StartThread{}, std::move(free));
  }
  return workers_.get();
}

std::unique_ptr<RecordingHost> HostImpl::NewRecordingHost() {
  if (Workers() == nullptr) return nullptr;
  return std::make_unique<WorkerHost>(os_, os_files_->folders(), config_.files, config_.colour);
}

void HostImpl::WarningLine(std::string_view text) {
  errors_.NoticeLine(text);
  CheckOutput();
}

void HostImpl::SetOutputEcho(std::unique_ptr<OutputEcho> echo) {
  echo_ = std::move(echo);
  if (echo_ == nullptr) {
    errors_.SetEcho(nullptr);
    return;
  }
  // Printed into the paged output without the check for a failed output,
  // which the service that wrote the error line makes once it is done.
  errors_.SetEcho([this](std::string_view error_line) {
    echo_line_.clear();
    echo_->ForErrorLine(error_line, echo_line_);
    if (!echo_line_.empty()) paged_.PrintLine(echo_line_);
  });
}

int64_t HostImpl::ElapsedNanoseconds() {
  if (config_.fixed_elapsed_ns >= 0) return config_.fixed_elapsed_ns;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              started_)
      .count();
}

void HostImpl::WriteErrorStream(std::string_view format,
                                std::initializer_list<std::string_view> args) {
  errors_.Format(format, args);
  CheckOutput();
}

}  // namespace zovix
