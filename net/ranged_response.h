// Ranged GETs of the downloads: the Range header asked for, and what an
// answer to it means for the bytes already held.
#pragma once

#include <cstdint>
#include <string>

struct PlatHttpHandle;

namespace qv::net {

// "Range: bytes=<first>-<last>".
std::u16string RangeHeader(std::uint64_t first, std::uint64_t last);
// "Range: bytes=<first>-": from `first` to the end, for a body whose length is not known.
std::u16string OpenRangeHeader(std::uint64_t first);

enum class RangedAnswer {
  kAppend,   // a 206 that starts at the first byte not yet held
  kRestart,  // a 200: the whole body from its first byte
  kRefused,  // any other status
  kMisfit,   // a 206 that starts elsewhere or describes a body of another length
};

// Judges the answer of `request` (status `status`) to a ranged GET when
// `held` bytes are written and the whole body has `length` bytes
// (kUnknownLength when the server never said). For kAppend, *lastByte (when
// given) receives the offset of the last byte the answer says it carries.
inline constexpr std::uint64_t kUnknownLength = UINT64_MAX;
RangedAnswer JudgeRangedAnswer(PlatHttpHandle *request, std::uint32_t status, std::uint64_t held,
                               std::uint64_t length, std::uint64_t *lastByte = nullptr);

}  // namespace qv::net
