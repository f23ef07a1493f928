// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78): the checksum of
// every structure and record of a hashed file.
//
// Three paths give the same answers, chosen by the CPU-feature switch
// (values/cpu_features.h):
//   portable  a byte-at-a-time table;
//   sse       the SSE4.2 crc32 instruction, eight bytes a step; a batch of
//             spans runs three of them side by side;
//   avx2      as sse, and a long span is cut into three lanes checked side
//             by side whose checksums are folded together with carry-less
//             multiplication (PCLMULQDQ), where the processor has it.
// Nothing here allocates.
#ifndef ZOVIX_VALUES_CRC32C_H_
#define ZOVIX_VALUES_CRC32C_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zovix {

// The checksum of bytes; with crc the checksum of what came before them,
// the checksum of the whole: Crc32c(b, Crc32c(a)) == Crc32c(a + b).
uint32_t Crc32c(std::string_view bytes, uint32_t crc = 0);

// The checksums of n separate spans (each from 0), computed side by side.
void Crc32cBatch(const std::string_view* spans, uint32_t* crcs, std::size_t n);

}  // namespace zovix

#endif  // ZOVIX_VALUES_CRC32C_H_
