// How a run ends: the host's ending services throw a HostEnding, which
// unwinds the command and is caught where the run started (RunHosted). The
// command itself uses no exceptions and never sees one.
#ifndef ZOVIX_HOST_CORE_ENDING_H_
#define ZOVIX_HOST_CORE_ENDING_H_

namespace zovix {

// Exit statuses of the ending services.
// StopRun gives the first three as grep does: 0 something was reported, 1
// nothing was, 2 an error line was written.
inline constexpr int kStatusDone = 0;          // quit at a page pause, usage
inline constexpr int kStatusNothingFound = 1;  // StopRun with nothing printed
inline constexpr int kStatusFailed = 2;        // message 201, nesting limit, output lost

struct HostEnding {
  int status = kStatusDone;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_CORE_ENDING_H_
