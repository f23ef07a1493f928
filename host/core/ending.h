// How a run ends: the host's ending services throw a HostEnding, which
// unwinds the command and is caught where the run started (RunHosted). The
// command itself uses no exceptions and never sees one.
#ifndef ZOVIX_HOST_CORE_ENDING_H_
#define ZOVIX_HOST_CORE_ENDING_H_

namespace zovix {

// Exit statuses of the ending services.
inline constexpr int kStatusDone = 0;    // StopRun, quit at a page pause
inline constexpr int kStatusFailed = 2;  // message 201, nesting limit, output lost

struct HostEnding {
  int status = kStatusDone;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_CORE_ENDING_H_
