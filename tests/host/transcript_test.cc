// The one recorder: what a transcript shows as text, and that playing it on
// a host that records (the tests' host) gives that host the same text, so
// that recording, playing and the rendering agree call for call.
#include "host/parallel/transcript.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_host.h"

namespace zovix {
namespace {

using Call = Transcript::Call;

// Every call a worker may record, the endings aside.
Transcript EveryShownCall() {
  Transcript t;
  t.Add(Call::kSetHeading, 0, {"'T' page 'P'"});
  t.Add(Call::kPrintLine, 0, {"first"});
  const HighlightSpan spans[] = {{0, 3, Highlight::kHeader}, {4, 7, Highlight::kHit}};
  t.AddHighlighted("key hit rest", spans);
  t.Add(Call::kPrintText, 0, {"no end "});
  t.Add(Call::kPrintBlank);
  t.Add(Call::kTerminalLine, 0, {"to the terminal"});
  t.Add(Call::kOsError, ENOENT, {"Error: Unable to OPEN file 'x'"});
  t.Add(Call::kErrorStream, 0, {"%s of %d: 100%% %q %s\n", "one", "two"});
  t.Add(Call::kSetPrinter, 1);
  t.Add(Call::kPrintLine, 0, {"printed"});
  return t;
}

TEST(Transcript, ItsTextIsWhatEachStreamShows) {
  const TranscriptText text = TranscriptText::Of(EveryShownCall());
  EXPECT_EQ(text.out, "first\n{{key}} <<hit>> rest\nno end \n");
  EXPECT_EQ(text.printer, "printed\n");
  EXPECT_EQ(text.terminal, "to the terminal\n");
  EXPECT_EQ(text.err,
            "Error: Unable to OPEN file 'x': No such file or directory\n"
            "one of two: 100% %q \n");
  EXPECT_EQ(text.headings, std::vector<std::string>{"'T' page 'P'"});
  EXPECT_TRUE(text.printer_on);
}

TEST(Transcript, PlayedOnARecordingHostItShowsTheSame) {
  const Transcript original = EveryShownCall();
  trawl::testing::FakeHost host;
  original.Replay(host, /*heading_shown=*/false);
  const TranscriptText want = TranscriptText::Of(original);
  const TranscriptText got = host.text();
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.printer, want.printer);
  EXPECT_EQ(got.terminal, want.terminal);
  EXPECT_EQ(got.err, want.err);
  EXPECT_EQ(got.headings, want.headings);
  EXPECT_EQ(got.printer_on, want.printer_on);
}

}  // namespace
}  // namespace zovix
