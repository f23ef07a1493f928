// The nesting rule: at most 512 counted activations pending at once.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/fake_host.h"
#include "tests/support/temp_tree.h"
#include "trawl/command.h"

namespace trawl::testing {
namespace {

// A host whose SetHeading re-enters the counted EmitHeadingOnce, so that one
// call becomes a chain of counted activations, each pending while the next
// one is made, until the chain's length or the limit ends it.
class ReenteringHost : public FakeHost {
 public:
  Command* command = nullptr;
  int chain_length = 0;  // activations to make in all
  int made = 0;
  int deepest = 0;  // pending_activations seen inside an activation

  void SetHeading(std::string_view heading) override {
    FakeHost::SetHeading(heading);
    ++made;
    if (command->state().pending_activations > deepest) {
      deepest = command->state().pending_activations;
    }
    if (made >= chain_length) return;
    command->state().heading_shown = 0;
    command->CallCounted(&Command::EmitHeadingOnce);
  }
};

struct ChainCase {
  const char* name;
  int pending_before;  // activations already pending when the chain starts
  int chain_length;
  bool stops;  // ends through StopAtNestingLimit
  int made;    // activations that ran
  int deepest;
};

const ChainCase kChainCases[] = {
    {"one call", 0, 1, false, 1, 1},
    {"chain up to the limit", 0, 512, false, 512, 512},
    {"the 513th is not made", 0, 513, true, 512, 512},
    {"a long chain stops at the limit", 0, 100'000, true, 512, 512},
    {"limit counts what was pending", 500, 100, true, 12, 512},
    {"at the limit nothing is entered", 512, 1, true, 0, 0},
};

TEST(CallCounted, NestingLimit) {
  for (const ChainCase& c : kChainCases) {
    ReenteringHost host;
    Command command(host);
    command.AttachUtilityBlock();
    host.command = &command;
    host.chain_length = c.chain_length;
    command.state().pending_activations = c.pending_before;
    bool stopped = false;
    try {
      command.CallCounted(&Command::EmitHeadingOnce);
    } catch (const FakeEnd& end) {
      stopped = true;
      EXPECT_EQ(end.kind, FakeEnd::Kind::kNestingLimit) << c.name;
    }
    EXPECT_EQ(stopped, c.stops) << c.name;
    EXPECT_EQ(host.made, c.made) << c.name;
    EXPECT_EQ(host.deepest, c.deepest) << c.name;
    // Every activation begun has ended again, also those the ending
    // unwound through.
    EXPECT_EQ(command.state().pending_activations, c.pending_before) << c.name;
  }
}

// A walk under flag S counts one activation per level below the command
// line. A file found at walk level d is searched at d + 1 pending and its
// list line claims the heading at d + 2, so level 510 is the deepest whose
// hit is reported; at level 511 the heading call would be the 513th.
TEST(CallCounted, DeepWalkReachesTheLimit) {
  struct {
    int folders;  // folders below top; the file sits at level folders + 2
    bool stops;
  } const cases[] = {{50, false}, {508, false}, {509, true}, {600, true}};
  for (const auto& c : cases) {
    TempTree tree;
    std::string path = "top";
    for (int i = 0; i < c.folders; ++i) path += "/d";
    tree.Create(path + "/f.txt", "hello\n");
    FakeHost host;
    host.words = {"trawl", "-sl", "hello", tree.Path("top")};
    Command command(host);
    FakeEnd::Kind kind = FakeEnd::Kind::kExitRun;
    try {
      command.RunCommand(nullptr);
    } catch (const FakeEnd& end) {
      kind = end.kind;
    }
    EXPECT_EQ(kind, c.stops ? FakeEnd::Kind::kNestingLimit : FakeEnd::Kind::kStopRun) << c.folders;
    EXPECT_EQ(host.out().find("f.txt") != std::string::npos, !c.stops) << c.folders;
    EXPECT_EQ(command.state().pending_activations, 0) << c.folders;
  }
}

}  // namespace
}  // namespace trawl::testing
