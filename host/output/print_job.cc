/*
 * Delivers a print job by one route and falls back to a spool file when that route fails.
 * HandOverPrintJob picks the route: lp or a shell command, both through PipeToCommand, or an
 * append to a named file. Those helpers return an empty string for success and the reason
 * otherwise; Spool instead returns the path it wrote, with its reason in an out parameter. Reasons
 * come from errno, so each is taken before a later system call can change it.
 */
#include "host/output/print_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/output/out_stream.h"

namespace zovix {
namespace {

std::string ErrnoText(int code) { return std::strerror(code); }

// Appends the job to the file at path. "" on success, else the reason.
std::string AppendToFile(std::string_view job, const std::string& path, OsCalls& os) {
  if (path.empty()) return "no file named";
  // Opened without waiting, so that a FIFO nobody reads is refused (ENXIO)
  // rather than held for ever; the job is then written as usual.
  const int fd = os.Open(path.c_str(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return ErrnoText(errno);
  const int flags = os.Fcntl(fd, F_GETFL, 0);
  if (flags < 0 || os.Fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // Taken before Close, which may set errno itself.
    const std::string reason = ErrnoText(errno);
    os.Close(fd);
    return reason;
  }
  std::string reason;
  if (!WriteFully(os, fd, job.data(), job.size())) reason = ErrnoText(errno);
  // A failed close can be the first news of lost data, so it counts as a failure, but an earlier
  // write error is kept as the reason.
  if (os.Close(fd) != 0 && reason.empty()) reason = ErrnoText(errno);
  return reason;
}

// Runs the program with the job on its standard input. "" when it read the
// job and exited with status 0, else the reason.
std::string PipeToCommand(std::string_view job, std::vector<std::string> args, OsCalls& os,
                          int err_fd) {
  int fds[2];
  // O_CLOEXEC keeps the write end out of the spawned program; a copy held there would keep its
  // input from ever ending.
  if (os.Pipe(fds, O_CLOEXEC) != 0) return ErrnoText(errno);
  std::vector<char*> argv;
  // argv points into the strings of args, which therefore must stay unchanged until Spawn returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = os.Spawn(args[0].c_str(), argv.data(), fds[0], err_fd, err_fd);
  const int spawn_error = errno;
  // With this read end still open, a write to a full pipe could block for ever once the program
  // had gone.
  os.Close(fds[0]);
  if (pid < 0) {
    os.Close(fds[1]);
    return "cannot run " + args[0] + ": " + ErrnoText(spawn_error);
  }
  std::string reason;
  // A failed write does not return here: the child must still be waited for, and its exit status
  // may explain more.
  if (!WriteFully(os, fds[1], job.data(), job.size())) reason = ErrnoText(errno);
  // Ends the program's input. It has to come before the wait, or a program reading to the end and
  // this process would wait for each other.
  os.Close(fds[1]);
  int status = 0;
  while (os.WaitPid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return reason.empty() ? "cannot wait for the print command: " + ErrnoText(errno) : reason;
    }
  }
  // The exit status outranks a write error: a program that stops early with status 3 is reported
  // so, not as a broken pipe.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return "the print command exited with status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "the print command was ended by signal " + std::to_string(WTERMSIG(status));
  }
  return reason.empty() ? "" : "cannot send the job to the print command: " + reason;
}

// Writes the job to a new spool file. Its path, or "" with reason set.
std::string Spool(std::string_view job, const std::string& folder, OsCalls& os,
                  std::string& reason) {
  std::string folders[] = {folder, "/tmp", "."};
  for (const std::string& dir : folders) {
    if (dir.empty()) continue;
    std::string name = dir + "/zovix-print-XXXXXX";
    // The X's are replaced in place, so name holds the real path from here on.
    const int fd = os.MakeTemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      // Each failing folder overwrites the reason, so the caller sees the last one's.
      reason = dir + ": " + ErrnoText(errno);
      continue;
    }
    bool ok = WriteFully(os, fd, job.data(), job.size());
    if (!ok) reason = name + ": " + ErrnoText(errno);
    if (os.Close(fd) != 0 && ok) {
      ok = false;
      reason = name + ": " + ErrnoText(errno);
    }
    if (ok) return name;
    // Removes the incomplete file before the next folder is tried.
    os.Unlink(name.c_str());
  }
  return "";
}

}  // namespace

std::string FindOnSearchPath(std::string_view search_path, std::string_view name, OsCalls& os) {
  std::size_t start = 0;
  // With <=, an empty last part still counts: "/bin:" gives "/bin", then start is 5, the size, and
  // the empty part becomes ".". An empty search path likewise tries ".".
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    std::string dir(search_path.substr(start, end - start));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + std::string(name);
    struct stat st {};
    // Directories can pass the X_OK test too, hence the check for a regular file.
    if (os.Stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        os.Access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

bool HandOverPrintJob(std::string_view job, const PrintJobSettings& settings,
                      std::string_view command, OsCalls& os, ErrorStream& errors, int err_fd) {
  if (job.empty()) return true;
  std::string prefix = std::string(command) + ": ";
  // The default printer command runs without a shell, found on PATH.
  std::vector<std::string> lp;
  if (!settings.destination_set) {
    std::string found = FindOnSearchPath(settings.search_path, "lp", os);
    if (!found.empty()) {
      lp = {found, "-s"};
    } else {
      std::string reason;
      const std::string path = Spool(job, settings.spool_folder, os, reason);
      if (path.empty()) {
        errors.ErrorLine(prefix + "print job lost: cannot write a spool file: " + reason);
        return false;
      }
      errors.ErrorLine(prefix + "no printer (lp) found; print job saved in " + path);
      return true;
    }
  }
  errors.WriteRaw("");  // standard output first, then the print command's own lines
  std::string failure;
  constexpr std::string_view kFile = "file:";
  const std::string& destination = settings.destination;
  // lp is filled only when no destination is set, so a set destination always reaches the branches
  // below.
  if (!lp.empty()) {
    failure = PipeToCommand(job, lp, os, err_fd);
  } else if (destination.compare(0, kFile.size(), kFile) == 0) {
    const std::string path = destination.substr(kFile.size());
    failure = AppendToFile(job, path, os);
    if (!failure.empty()) failure = path + ": " + failure;
  } else {
    failure = PipeToCommand(job, {"/bin/sh", "-c", destination}, os, err_fd);
  }
  if (failure.empty()) return true;
  std::string reason;
  // The whole job is spooled, even if part of it was already delivered. The result stays false
  // when this copy succeeds.
  const std::string path = Spool(job, settings.spool_folder, os, reason);
  if (path.empty()) {
    errors.ErrorLine(prefix + "print job not handed over (" + failure +
                     ") and lost: cannot write a spool file: " + reason);
  } else {
    errors.ErrorLine(prefix + "print job not handed over (" + failure + "); saved in " + path);
  }
  return false;
}

}  // namespace zovix
