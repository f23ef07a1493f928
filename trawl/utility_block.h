// The shared UtilityBlock "ZOVIX_dUtil": 100 value slots owned by the host.
// Slot 0 holds the remaining command words; slots 1 to 26 the option flags of
// the letters A to Z ("1" set, "0" not).
#ifndef TRAWL_UTILITY_BLOCK_H_
#define TRAWL_UTILITY_BLOCK_H_

#include <string_view>

namespace trawl {

inline constexpr std::string_view kUtilityBlockName = "ZOVIX_dUtil";
inline constexpr int kUtilityBlockSlots = 100;
inline constexpr int kWordsSlot = 0;

// The slot of an option letter's flag: A is 1, Z is 26.
constexpr int FlagSlot(char letter) { return letter - 'A' + 1; }
static_assert(FlagSlot('A') == 1 && FlagSlot('Z') == 26);

// The letters the option parser knows, in the order of the usage text.
inline constexpr std::string_view kOptionLetters = "CIKLNPSTR";

// At most this many counted routine activations may be pending.
inline constexpr int kNestingLimit = 512;

}  // namespace trawl

#endif  // TRAWL_UTILITY_BLOCK_H_
