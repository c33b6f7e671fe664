// Feeds arbitrary text to the column-value conversions with every type code,
// renders what they make, and runs the date, time, DateAndTime, HTTP date,
// OID and address parsers on the same text.
#include <apr_general.h>
#include <apr_pools.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zorrel/runtime/date_time.h"
#include "zorrel/runtime/http_date.h"
#include "zorrel/runtime/oid.h"
#include "zorrel/runtime/snmp_date_time.h"
#include "zorrel/store/column_value.h"

namespace {

// Creates one APR pool on the first call and returns that same pool on every later call.
// apr_initialize must run before apr_pool_create. The static initializer runs only once, so APR is
// set up once for the whole fuzzing process.
apr_pool_t *fuzz_pool() {
  static apr_pool_t *pool = [] {
    apr_pool_t *created = nullptr;
    apr_initialize();
    apr_pool_create(&created, nullptr);
    return created;
  }();
  return pool;
}

// Each type code from -1 to 25 is tried on the same text. Any value that converts is rendered by
// both renderers and then freed. After that, the raw text bytes are rendered as if they were a
// value of that type.
void check_values(const std::string &text) {
  apr_pool_t *pool = fuzz_pool();
  for (int type = -1; type <= 25; ++type) {
    // size is reset to the text's length for every code. ConvertTextToValue takes it by pointer
    // and may rewrite it, so a size left over from the previous code would be wrong.
    int32_t size = static_cast<int32_t>(text.size());
    void *value = ConvertTextToValue(text.c_str(), &size, type);
    // Rendering and freeing use the size the conversion wrote back, not the text's length.
    if (value != nullptr) {
      std::free(ValueToText(value, size, type));
      ValueToPoolText(value, size, type, pool);
      FreeColumnValue(value, size, type);
    }
    // The raw bytes as a value of the type (dates hold pointers, so not those).
    if (!text.empty() && (type < NOR_SQL_DATE || type > NOR_SQL_DATETIME)) {
      const auto raw_size = static_cast<int32_t>(text.size());
      std::free(ValueToText(text.c_str(), raw_size, type));
      ValueToPoolText(text.c_str(), raw_size, type, pool);
    }
  }
  // Clearing releases every string that this input's ValueToPoolText calls put in the shared pool,
  // so the pool does not grow from one input to the next.
  apr_pool_clear(pool);
  ParseInteger(text.c_str());
  ParseInteger64(text.c_str());
  ParseDouble(text.c_str());
}

void check_dates(const std::string &text, uint32_t amount, int unit) {
  NorDateTime *value = ConvertStringToNorDateTime(text.c_str());
  if (value != nullptr) {
    // The same amount is added and then subtracted, so both directions run. The string made after
    // each step is freed.
    AddToNorDateTime(value, amount, unit);
    std::free(NorDateTimeToString(value));
    SubtractFromNorDateTime(value, amount, unit);
    std::free(NorDateTimeToString(value));
    FreeNorDateTime(value);
  }
  // The record's kind follows the text's shape.
  void *record = ConvertStringToNorDateOrTime(text.c_str());
  // For example, "2012-05-06 10:20" is freed as a NorDateTime, "2012-05-06" as a NorDate, and
  // "10:20" or text with neither sign as a NorTime.
  const bool has_dash = text.find('-') != std::string::npos;
  const bool has_colon = text.find(':') != std::string::npos;
  if (has_dash && has_colon) {
    FreeNorDateTime(static_cast<NorDateTime *>(record));
  } else if (has_dash) {
    std::free(NorDateToString(static_cast<NorDate *>(record)));
    std::free(record);
  } else {
    std::free(NorTimeToString(static_cast<NorTime *>(record)));
    std::free(record);
  }
  NorDateTime *general = ConvertStringToNorGenDateTime(text.c_str());
  std::free(NorDateTimeToString(general));
  FreeNorDateTime(general);

  int32_t length = 0;
  unsigned char *octets = ConvertToDateTimeFromString(text.c_str(), &length);
  if (octets != nullptr) {
    std::free(ConvertToStringFromDateTime(octets, &length));
    std::free(octets);
  }
  std::free(ParseDateTime(text.c_str()));
}

void check_addresses(const std::string &text) {
  // The same text is parsed twice: first with is_address 0, then with is_address 1.
  for (unsigned char is_address = 0; is_address <= 1; ++is_address) {
    uint32_t *ids = nullptr;
    const int32_t count = ConvertToOidOrIpFromString(&ids, text.c_str(), is_address);
    if (count > 0) {
      // The count is in 32-bit identifiers, while the string converter takes bytes; for example, 3
      // identifiers give a size of 12.
      int32_t size = count * 4;
      std::free(ConvertToStringFromOID(ids, &size));
    }
    // ids starts out null, so this free does nothing when the parser allocated nothing.
    std::free(ids);
  }
  const auto length = static_cast<int32_t>(text.size());
  IsValidIPAddress(text.c_str(), length);
  IsValidOid(text.c_str(), length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Inputs longer than 4096 bytes are skipped.
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  // The text up to its first zero byte, as the C callers see it.
  const std::string c_text(text.c_str());
  uint32_t amount = 0;
  // The amount is built from up to the first four bytes, most significant first; for example, the
  // bytes 01 02 give 0x0102, which is 258.
  for (std::size_t i = 0; i < size && i < 4; ++i) amount = amount << 8 | data[i];
  // The unit is the last byte modulo 11, so it lies in 0..10; a last byte of 25 gives unit 3. An
  // empty input uses unit 0.
  const int unit = size > 0 ? data[size - 1] % 11 : 0;
  // All three checks get c_text, so a zero byte inside the input cuts every parser's text at that
  // point.
  check_values(c_text);
  check_dates(c_text, amount, unit);
  check_addresses(c_text);
  return 0;
}
