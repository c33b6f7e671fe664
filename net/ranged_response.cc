/*
 * Decides whether the body of an answer to a ranged GET can be appended to the bytes already held,
 * and builds the Range headers for such requests. JudgeRangedAnswer looks at the status first: 200
 * restarts, and any status other than 206 is refused. For a 206 it calls ResponseContentRange,
 * which reads the raw headers, skips the status line and insists on exactly one Content-Range line
 * that ParseContentRange accepts. That range must start at the held count and, when both lengths
 * are known, describe a body of the same complete length.
 */
#include "net/ranged_response.h"

#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace qv::net {
namespace {

constexpr std::uint32_t kStatusOk = 200;
constexpr std::uint32_t kStatusPartialContent = 206;

// Copies each char into a char16_t unchanged, which is enough for the ASCII digits and fixed text
// of the range headers.
std::u16string Widen(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

char Lower(char16_t c) {
  return static_cast<char>((c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c);
}

// Only the text side is folded to lower case, so `prefix` must be given in lower case. A text
// shorter than the prefix never matches.
bool StartsWithNoCase(std::u16string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

void SkipSpaces(std::u16string_view *text) {
  while (!text->empty() && (text->front() == u' ' || text->front() == u'\t')) text->remove_prefix(1);
}

// Reads leading decimal digits and advances past them. Example: "123-9" gives 123 and leaves "-9".
// No digits, or a 20th digit, gives none and leaves the text untouched; 19 digits stay below
// 10^19, which fits in 64 bits.
std::optional<std::uint64_t> TakeNumber(std::u16string_view *text) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (digits < text->size() && (*text)[digits] >= u'0' && (*text)[digits] <= u'9') {
    if (digits == 19) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>((*text)[digits] - u'0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  text->remove_prefix(digits);
  return value;
}

struct ContentRange {
  std::uint64_t first;
  std::uint64_t last;
  std::uint64_t complete;  // kUnknownLength for "*"
};

// The value of a "Content-Range: bytes <first>-<last>/<complete or *>" line.
std::optional<ContentRange> ParseContentRange(std::u16string_view value) {
  // Example: " bytes 100-199/1000" gives first 100, last 199, complete 1000. Trailing spaces are
  // allowed, but any other trailing text rejects the value.
  SkipSpaces(&value);
  if (!StartsWithNoCase(value, "bytes")) return std::nullopt;
  value.remove_prefix(5);
  SkipSpaces(&value);
  ContentRange range{};
  std::optional<std::uint64_t> first = TakeNumber(&value);
  if (!first || value.empty() || value.front() != u'-') return std::nullopt;
  value.remove_prefix(1);
  std::optional<std::uint64_t> last = TakeNumber(&value);
  // A range whose last offset is below its first offset is rejected.
  if (!last || *last < *first || value.empty() || value.front() != u'/') return std::nullopt;
  value.remove_prefix(1);
  range.first = *first;
  range.last = *last;
  if (!value.empty() && value.front() == u'*') {
    value.remove_prefix(1);
    range.complete = kUnknownLength;
  } else {
    std::optional<std::uint64_t> complete = TakeNumber(&value);
    // Offsets count from 0, so the complete length must exceed the last offset; last 999 needs at
    // least 1000.
    if (!complete || *complete <= *last) return std::nullopt;
    range.complete = *complete;
  }
  SkipSpaces(&value);
  if (!value.empty()) return std::nullopt;
  return range;
}

// The Content-Range of the response, when it has exactly one well-formed one.
std::optional<ContentRange> ResponseContentRange(PlatHttpHandle *request) {
  std::u16string headers;
  // A failed header query counts as having no usable Content-Range.
  if (plat::http_client().query_raw_headers(request, &headers) != 0) return std::nullopt;
  std::optional<ContentRange> found;
  bool first_line = true;
  std::u16string_view rest = headers;
  while (!rest.empty()) {
    std::size_t end = rest.find(u"\r\n");
    std::u16string_view line = rest.substr(0, end);
    // A final piece without CRLF ends the loop after it is examined. Empty lines do not match the
    // name and are passed over.
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 2);
    if (first_line) {
      first_line = false;
      continue;
    }
    constexpr std::string_view kName = "content-range:";
    if (!StartsWithNoCase(line, kName)) continue;
    // A second Content-Range line makes the answer ambiguous, so none is returned even if the
    // first one was valid.
    if (found) return std::nullopt;
    found = ParseContentRange(line.substr(kName.size()));
    if (!found) return std::nullopt;
  }
  return found;
}

}  // namespace

std::u16string RangeHeader(std::uint64_t first, std::uint64_t last) {
  return Widen("Range: bytes=" + std::to_string(first) + "-" + std::to_string(last));
}

std::u16string OpenRangeHeader(std::uint64_t first) {
  return Widen("Range: bytes=" + std::to_string(first) + "-");
}

RangedAnswer JudgeRangedAnswer(PlatHttpHandle *request, std::uint32_t status, std::uint64_t held,
                               std::uint64_t length, std::uint64_t *lastByte) {
  if (status == kStatusOk) return RangedAnswer::kRestart;
  if (status != kStatusPartialContent) return RangedAnswer::kRefused;
  std::optional<ContentRange> range = ResponseContentRange(request);
  // Example: with 500 bytes held, only a range starting at offset 500 can be appended.
  if (!range || range->first != held) return RangedAnswer::kMisfit;
  // The length check is skipped when either side is unknown. A known 1000 against a stated 2000 is
  // a misfit.
  if (length != kUnknownLength && range->complete != kUnknownLength && range->complete != length) {
    return RangedAnswer::kMisfit;
  }
  // *lastByte is written only on the kAppend path; on every other outcome it keeps whatever it
  // held.
  if (lastByte != nullptr) *lastByte = range->last;
  return RangedAnswer::kAppend;
}

}  // namespace qv::net
