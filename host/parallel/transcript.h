// Transcript: the host calls a piece of the command made on a worker
// thread, recorded to be played on the run's host later, in order.
//
// A worker runs the same command code as the one-thread run against a
// RecordingHost: its operating-system calls are made for real, there and
// then, and everything that reaches the user (report lines, error lines,
// the host's operating-system error reports, the printer switch, the
// heading, an ending) is written down here instead. Played on the run's
// host, a transcript gives exactly the bytes and the order the calls would
// have given there: paging, terminal escaping, flushing before standard
// error and failures of the output all happen at the time of playing.
//
// RecordedServices records those services of a Host into a transcript, for
// the worker's host and the tests' host alike, and TranscriptText shows a
// transcript as text: a new service shown to the user is recorded, played
// and shown here once.
//
// Header-only: the command plays transcripts without linking the host.
#ifndef ZOVIX_HOST_PARALLEL_TRANSCRIPT_H_
#define ZOVIX_HOST_PARALLEL_TRANSCRIPT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace zovix {

// Thrown on the worker by a RecordingHost's ending services, after the
// ending has been recorded: the work for that item stops there.
struct WorkerEnding {};

class Transcript {
 public:
  static constexpr int64_t kKeptBytes = int64_t{1} << 20;

  enum class Call : uint8_t {
    kPrintLine,         // text
    kPrintHighlighted,  // texts: the line, then its spans as HighlightSpan bytes
    kPrintText,         // text
    kPrintBlank,
    kTerminalLine,  // text
    kSetPrinter,    // number: on
    kSetHeading,    // text
    kOsError,       // number: the error code; text
    kErrorStream,   // texts: the format, then the arguments
    kStopRun,
    kExitRun,          // number: the status
    kStopWithMessage,  // number: the message; text: the parameter
    kNestingLimit,
    kUnsupported,  // a service a worker may not use; text: its name
  };

  void Clear() {
    bytes_.clear();
    calls_.clear();
    texts_.clear();
  }
  // Clear, and the memory given back when it has grown large, so that one
  // big recording is not kept for the rest of the run.
  void Release() {
    if (bytes() > kKeptBytes) {
      Free();
    } else {
      Clear();
    }
  }
  // Clear, and every byte of memory given back. (Assigning an empty
  // transcript would keep the text's buffer: a string moved from a short
  // one keeps its own capacity.)
  void Free() {
    std::string().swap(bytes_);
    std::vector<Entry>().swap(calls_);
    std::vector<TextSpan>().swap(texts_);
  }
  // Exchanges the recordings and their memory, so that a large buffer can
  // serve another recording without new pages.
  void Swap(Transcript& other) noexcept {
    bytes_.swap(other.bytes_);
    calls_.swap(other.calls_);
    texts_.swap(other.texts_);
  }
  bool empty() const { return calls_.empty(); }
  // Bytes held, for the work budget.
  int64_t bytes() const {
    return static_cast<int64_t>(bytes_.capacity() + calls_.capacity() * sizeof(Entry) +
                                texts_.capacity() * sizeof(TextSpan));
  }

  void Add(Call call, int number = 0, std::initializer_list<std::string_view> texts = {}) {
    Add(call, number, texts.begin(), texts.size());
  }
  void Add(Call call, int number, const std::string_view* texts, size_t count) {
    calls_.push_back({call, number, texts_.size(), count});
    for (size_t i = 0; i < count; ++i) {
      texts_.push_back({bytes_.size(), texts[i].size()});
      bytes_.append(texts[i]);
    }
  }

  // A PrintHighlighted call: the spans are kept as their bytes.
  void AddHighlighted(std::string_view text, std::span<const HighlightSpan> spans) {
    const std::string_view texts[] = {
        text, {reinterpret_cast<const char*>(spans.data()), spans.size_bytes()}};
    Add(Call::kPrintHighlighted, 0, texts, 2);
  }

  // Walks the calls in order: visit(call, number, texts), the texts as a
  // span of views into the transcript, valid while it is not changed.
  template <typename Visit>
  void ForEach(Visit visit) const {
    std::vector<std::string_view> texts;
    for (const Entry& entry : calls_) {
      texts.clear();
      for (size_t i = 0; i < entry.text_count; ++i) texts.push_back(Text(entry, i));
      visit(entry.call, entry.number, std::span<const std::string_view>(texts));
    }
  }

  // Plays every call on `to` in order. heading_shown: the run has handed
  // over its heading already, so a recorded SetHeading, which the worker
  // made as the first to claim it, is left out. Ending calls do not return.
  void Replay(Host& to, bool heading_shown) const {
    for (const Entry& entry : calls_) {
      const std::string_view first = Text(entry, 0);
      switch (entry.call) {
        case Call::kPrintLine:
          to.PrintLine(first);
          break;
        case Call::kPrintHighlighted:
          ReplayHighlighted(to, entry);
          break;
        case Call::kPrintText:
          to.PrintText(first);
          break;
        case Call::kPrintBlank:
          to.PrintBlank();
          break;
        case Call::kTerminalLine:
          to.TerminalLine(first);
          break;
        case Call::kSetPrinter:
          to.SetPrinter(entry.number);
          break;
        case Call::kSetHeading:
          if (!heading_shown) to.SetHeading(first);
          break;
        case Call::kOsError:
          to.SetOsErrorCode(entry.number);
          to.ReportOsError(first);
          break;
        case Call::kErrorStream:
          ReplayErrorStream(to, entry);
          break;
        case Call::kStopRun:
          to.StopRun();
          break;
        case Call::kExitRun:
          to.ExitRun(entry.number);
          break;
        case Call::kStopWithMessage:
          to.StopWithMessage(entry.number, first);
          break;
        case Call::kNestingLimit:
          to.StopAtNestingLimit();
          break;
        case Call::kUnsupported:
          throw std::logic_error("work done ahead called " + std::string(first));
      }
    }
  }

 private:
  struct Entry {
    Call call;
    int number;
    size_t first_text;
    size_t text_count;
  };
  struct TextSpan {
    size_t begin;
    size_t size;
  };

  std::string_view Text(const Entry& entry, size_t i) const {
    if (i >= entry.text_count) return {};
    const TextSpan& span = texts_[entry.first_text + i];
    return std::string_view(bytes_).substr(span.begin, span.size);
  }

  void ReplayHighlighted(Host& to, const Entry& e) const {
    const std::string_view bytes = Text(e, 1);
    std::vector<HighlightSpan> spans(bytes.size() / sizeof(HighlightSpan));
    if (!spans.empty())
      std::memcpy(spans.data(), bytes.data(), spans.size() * sizeof(HighlightSpan));
    to.PrintHighlighted(Text(e, 0), spans);
  }

  // The host takes the format's arguments as an initializer list; the
  // command passes one, and up to four are played as they came (a fifth
  // and later are left out, as if missing).
  void ReplayErrorStream(Host& to, const Entry& e) const {
    const std::string_view f = Text(e, 0);
    switch (e.text_count) {
      case 0:
      case 1:
        to.WriteErrorStream(f, {});
        break;
      case 2:
        to.WriteErrorStream(f, {Text(e, 1)});
        break;
      case 3:
        to.WriteErrorStream(f, {Text(e, 1), Text(e, 2)});
        break;
      case 4:
        to.WriteErrorStream(f, {Text(e, 1), Text(e, 2), Text(e, 3)});
        break;
      default:
        to.WriteErrorStream(f, {Text(e, 1), Text(e, 2), Text(e, 3), Text(e, 4)});
        break;
    }
  }

  std::string bytes_;  // every recorded text, back to back
  std::vector<Entry> calls_;
  std::vector<TextSpan> texts_;
};

// What a transcript shows, as text: each stream's bytes as a host without
// a terminal, a page or colour would write them. A hit is shown as <<hit>>
// and a header span as {{span}}, an operating-system error as "text: " and
// the message of its code, an error-stream format with %s and %d replaced
// by the next argument each ("" when there is none) and %% by "%".
// Endings and services a worker may not use show nothing.
struct TranscriptText {
  std::string out;      // report lines while the printer is off
  std::string printer;  // report lines while it is on
  std::string terminal;
  std::string err;
  std::vector<std::string> headings;  // every heading set, in order
  bool printer_on = false;            // as the last SetPrinter left it

  void Add(Transcript::Call call, int number, std::span<const std::string_view> texts) {
    using Call = Transcript::Call;
    const std::string_view first = texts.empty() ? std::string_view() : texts[0];
    std::string& report = printer_on ? printer : out;
    switch (call) {
      case Call::kPrintLine:
        report.append(first).push_back('\n');
        break;
      case Call::kPrintHighlighted:
        AddHighlighted(report, first, texts.size() > 1 ? texts[1] : std::string_view());
        break;
      case Call::kPrintText:
        report.append(first);
        break;
      case Call::kPrintBlank:
        report.push_back('\n');
        break;
      case Call::kTerminalLine:
        terminal.append(first).push_back('\n');
        break;
      case Call::kSetPrinter:
        printer_on = number != 0;
        break;
      case Call::kSetHeading:
        headings.emplace_back(first);
        break;
      case Call::kOsError:
        err.append(first);
        if (!first.empty()) err.append(": ");
        err.append(std::strerror(number)).push_back('\n');
        break;
      case Call::kErrorStream:
        AddFormatted(first, texts.empty() ? texts : texts.subspan(1));
        break;
      case Call::kStopRun:
      case Call::kExitRun:
      case Call::kStopWithMessage:
      case Call::kNestingLimit:
      case Call::kUnsupported:
        break;
    }
  }

  static TranscriptText Of(const Transcript& transcript) {
    TranscriptText text;
    transcript.ForEach(
        [&](Transcript::Call call, int number, std::span<const std::string_view> texts) {
          text.Add(call, number, texts);
        });
    return text;
  }

 private:
  static void AddHighlighted(std::string& to, std::string_view line, std::string_view bytes) {
    std::vector<HighlightSpan> spans(bytes.size() / sizeof(HighlightSpan));
    if (!spans.empty())
      std::memcpy(spans.data(), bytes.data(), spans.size() * sizeof(HighlightSpan));
    size_t at = 0;
    for (const HighlightSpan& span : spans) {
      if (span.begin < at || span.end <= span.begin || span.end > line.size()) {
        to.append("!!span out of order or outside the text!!");
        break;
      }
      const bool hit = span.kind == Highlight::kHit;
      to.append(line.substr(at, span.begin - at)).append(hit ? "<<" : "{{");
      to.append(line.substr(span.begin, span.end - span.begin)).append(hit ? ">>" : "}}");
      at = span.end;
    }
    to.append(line.substr(at)).push_back('\n');
  }

  void AddFormatted(std::string_view format, std::span<const std::string_view> args) {
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
      const char c = i + 1 < format.size() ? format[i + 1] : '\0';
      if (format[i] == '%' && (c == 's' || c == 'd')) {
        if (next < args.size()) err.append(args[next++]);
        ++i;
      } else if (format[i] == '%' && c == '%') {
        err.push_back('%');
        ++i;
      } else {
        err.push_back(format[i]);
      }
    }
  }
};

// The user-visible services of a Host (the report, the terminal lines, the
// printer switch, the heading, the error lines), recorded into the
// transcript that transcript() gives instead of shown. A host that records
// them (the tests' host) derives from RecordedServices<Host> and adds the
// rest, so that a service is recorded in one place.
template <typename Base>
class RecordedServices : public Base {
 public:
  using Call = Transcript::Call;

  void PrintLine(std::string_view text) override { transcript().Add(Call::kPrintLine, 0, {text}); }
  void PrintText(std::string_view text) override { transcript().Add(Call::kPrintText, 0, {text}); }
  void PrintBlank() override { transcript().Add(Call::kPrintBlank); }
  void PrintHighlighted(std::string_view text, std::span<const HighlightSpan> spans) override {
    transcript().AddHighlighted(text, spans);
  }
  void TerminalLine(std::string_view text) override {
    transcript().Add(Call::kTerminalLine, 0, {text});
  }
  void SetPrinter(int on) override {
    printer_on_ = on != 0;
    transcript().Add(Call::kSetPrinter, on);
  }
  void SetHeading(std::string_view heading) override {
    transcript().Add(Call::kSetHeading, 0, {heading});
  }
  // The text and the error code as the host's OsErrorCode gives it now.
  void ReportOsError(std::string_view text) override {
    transcript().Add(Call::kOsError, this->OsErrorCode(), {text});
  }
  void WriteErrorStream(std::string_view format,
                        std::initializer_list<std::string_view> args) override {
    std::vector<std::string_view> texts = {format};
    texts.insert(texts.end(), args.begin(), args.end());
    transcript().Add(Call::kErrorStream, 0, texts.data(), texts.size());
  }

 protected:
  virtual Transcript& transcript() = 0;
  // As the recorded SetPrinter calls left it.
  bool printer_on() const { return printer_on_; }

 private:
  bool printer_on_ = false;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_PARALLEL_TRANSCRIPT_H_
