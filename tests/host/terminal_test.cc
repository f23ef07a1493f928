// The host on a terminal: escaping of control bytes, the page pause on a
// real pseudo-terminal, and the terminal's size against COLUMNS and LINES.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/os_calls.h"
#include "host/output/paged_output.h"
#include "host/run.h"
#include "tests/support/command_runner.h"
#include "tests/support/scratch_file.h"

namespace trawl::testing {
namespace {

TEST(TerminalSafety, ControlBytesEscapedOnlyOnATerminal) {
  const std::string text = std::string("a\x1b[31mb\x7f\tc\nd\0e", 14);
  struct Case {
    const char* name;
    bool tty;
    std::string out;
    std::string err;
  };
  const Case kCases[] = {
      {"terminal", true, "H^A\na^[[31mb^?\tc^Jd^@e\n", "Error: 'a^[[31mb^?\tc^Jd^@e'\n"},
      {"file", false, "H\x01\n" + text + "\n", "Error: '" + text + "'\n"},
  };
  for (const Case& c : kCases) {
    RunOptions options;
    options.out_is_terminal = c.tty;
    options.merge_err_into_out = true;  // standard error is then what standard output is
    const RunOutput run = RunBody(
        [&](zovix::Host& host) {
          host.SetHeading("H\x01'L'");
          host.PrintLine(text);
          host.WriteErrorStream("Error: '%s'\n", {text});
        },
        options);
    EXPECT_EQ(run.out, c.out + c.err) << c.name;
  }
}

// A pseudo-terminal of the given size, closed at the end of the scope.
class Pty {
 public:
  Pty(int rows, int columns) {
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
      throw std::runtime_error("openpty");
    }
  }
  ~Pty() {
    close(master_);
    close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // The user: answers each pause prompt with the next of `answers`.
  void Answer(std::vector<std::string> answers) { answers_ = std::move(answers); }

  // Everything the terminal showed during the last run, "\r\n" read as "\n".
  const std::string& screen() const { return screen_; }

  // Runs the body with all three streams on the terminal while a second
  // thread plays the user at the keyboard.
  int Run(HostBody body, std::map<std::string, std::string> environment = {}) {
    zovix::HostStreams streams;
    streams.in_fd = streams.out_fd = streams.err_fd = slave_;
    zovix::HostSettings settings;
    settings.environment = std::move(environment);
    screen_.clear();
    std::atomic<bool> done{false};
    std::thread user([&] { User(done); });
    CurrentBody() = &body;
    const int status = zovix::RunHosted(&BodyEntry, {"trawl"}, settings, streams).status;
    CurrentBody() = nullptr;
    done = true;
    user.join();
    return status;
  }

 private:
  // Reads the screen; answers a prompt once it shows. Ends when the run is
  // over and the screen has been read to its end.
  void User(const std::atomic<bool>& done) {
    const std::string prompt(zovix::kPausePrompt);
    std::size_t answered = 0;
    std::size_t scanned = 0;
    for (;;) {
      const bool last_look = done;
      struct pollfd p {
        master_, POLLIN, 0
      };
      while (poll(&p, 1, last_look ? 0 : 10) == 1 && (p.revents & POLLIN) != 0) {
        char block[4096];
        const ssize_t n = read(master_, block, sizeof block);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
          if (block[i] != '\r') screen_.push_back(block[i]);
        }
      }
      std::size_t at;
      while ((at = screen_.find(prompt, scanned)) != std::string::npos) {
        scanned = at + prompt.size();
        if (answered < answers_.size()) {
          const std::string& keys = answers_[answered++];
          if (write(master_, keys.data(), keys.size()) < 0) return;
        }
      }
      if (last_look) return;
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::vector<std::string> answers_;
  std::string screen_;
};

HostBody TwentyLines(std::string heading, int* printed) {
  return [heading, printed](zovix::Host& host) {
    host.SetHeading(heading);
    for (int i = 1; i <= 20; ++i) {
      host.PrintLine("line " + std::to_string(i));
      *printed = i;
    }
  };
}

TEST(TerminalPause, OneKeyGoesOnOrQuits) {
  const std::string prompt(zovix::kPausePrompt);
  // The key is not echoed; the prompt is wiped (blanked, the carriage
  // returns dropped from the screen) and the next page starts on its row.
  const std::string wiped = prompt + std::string(prompt.size(), ' ');
  const std::string page1 = "H    1\nline 1\nline 2\n" + wiped;
  const std::string page2 = "H    2\nline 3\nline 4\n" + wiped;
  const std::string page3 = "H    3\nline 5\nline 6\n" + wiped;
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // one answer per pause
    int printed;
    std::string screen;
  };
  const Case kCases[] = {
      {"RETURN, then q", {"\r", "q"}, 4, page1 + page2},
      {"space, line feed, then Q", {" ", "\n", "Q"}, 6, page1 + page2 + page3},
      {"other keys passed over", {"x\x1b ", "q"}, 4, page1 + page2},
      {"end of input key quits", {"\x04"}, 2, page1},
  };
  for (const Case& c : kCases) {
    Pty pty(4, 40);  // a page: heading, two lines, the prompt
    pty.Answer(c.keys);
    int printed = 0;
    EXPECT_EQ(pty.Run(TwentyLines("H 'P'", &printed)), 0) << c.name;
    EXPECT_EQ(printed, c.printed) << c.name;
    EXPECT_EQ(pty.screen(), c.screen) << c.name;
  }
}

TEST(TerminalPause, NoPauseUnderN) {
  Pty pty(4, 40);
  int printed = 0;
  EXPECT_EQ(pty.Run(TwentyLines("H'PN'", &printed)), 0);
  EXPECT_EQ(printed, 20);
  const std::string& screen = pty.screen();
  EXPECT_EQ(screen.find(std::string(zovix::kPausePrompt)), std::string::npos);
  EXPECT_NE(screen.find("H   6\nline 16\nline 17\nline 18\nH   7\nline 19\nline 20\n"),
            std::string::npos)
      << screen;
}

TEST(TerminalPause, NeverWhenStandardInputIsNotATerminal) {
  RunOptions options = WithEnv({{"LINES", "3"}});
  options.out_is_terminal = true;
  options.in_is_terminal = false;
  int printed = 0;
  const RunOutput run = RunBody(TwentyLines("H", &printed), options);
  EXPECT_EQ(printed, 20);
  EXPECT_EQ(run.out.find(std::string(zovix::kPausePrompt)), std::string::npos);
}

TEST(TerminalSize, TerminalWinsOverColumnsAndLines) {
  struct Case {
    const char* name;
    int rows, columns;  // what the terminal reports
    std::map<std::string, std::string> environment;
    const char* width;
    int page_lines;  // body lines on a page before the pause
  };
  const Case kCases[] = {
      {"terminal size", 5, 40, {{"COLUMNS", "100"}, {"LINES", "50"}}, "40", 3},
      {"terminal without a size", 0, 0, {{"COLUMNS", "100"}, {"LINES", "6"}}, "100", 4},
      {"terminal without a size or settings", 0, 0, {}, "80", 22},
  };
  for (const Case& c : kCases) {
    Pty pty(c.rows, c.columns);
    pty.Answer({"q\n"});
    std::string width;
    int printed = 0;
    pty.Run(
        [&](zovix::Host& host) {
          width = host.SystemItem(zovix::kItemPageWidth).str();
          host.SetHeading("H");
          for (int i = 1; i <= 100; ++i) {
            host.PrintLine("x");
            printed = i;
          }
        },
        c.environment);
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(printed, c.page_lines) << c.name;
  }
}

}  // namespace
}  // namespace trawl::testing
