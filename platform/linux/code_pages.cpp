/*
 * Provides the Windows calls MultiByteToWideChar, WideCharToMultiByte and LCMapStringA on top of
 * ICU. Each call first settles the source range, then builds the whole result in a string, and
 * finally lets deliver apply the size-query and capacity rules, so a target too small is left
 * unwritten. The two conversions open a converter for each call and share no state. The simplified
 * Chinese mapping works on code page 936 bytes through one table, built on first use and only read
 * afterwards.
 */
#include "platform/code_pages.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uscript.h>
#include <unicode/utrans.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talmeric {

namespace {

struct converter_closer {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using converter_ptr = std::unique_ptr<UConverter, converter_closer>;

// Any code page not listed gives nullptr, which open_converter passes on and the public calls turn
// into a result of 0.
const char* icu_converter_name(UINT code_page) {
  if (code_page == CP_ACP) code_page = SYSTEM_ANSI_CODE_PAGE;
  switch (code_page) {
    case 936:
      return "windows-936-2000";
    case 950:
      return "windows-950-2000";
    case CP_UTF8:
      return "UTF-8";
    default:
      return nullptr;
  }
}

converter_ptr open_converter(UINT code_page) {
  const char* name = icu_converter_name(code_page);
  if (name == nullptr) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  converter_ptr converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

bool is_utf8(UINT code_page) {
  return code_page == CP_UTF8;
}

// Bytes to UTF-16; false when the code page is unknown or ICU fails.
bool decode(UINT code_page, std::string_view bytes, std::u16string& units) {
  converter_ptr converter = open_converter(code_page);
  if (!converter) return false;
  units.clear();
  if (bytes.empty()) return true;
  UErrorCode status = U_ZERO_ERROR;
  // The first call only measures, so a buffer overflow is its normal outcome. The status has to be
  // reset before the second call, because ICU functions return at once on a failed status. The
  // extra unit leaves room for ICU's terminator, which the last resize cuts off: "ab" needs 2,
  // gets 3 and ends as 2.
  const int32_t needed = ucnv_toUChars(converter.get(), nullptr, 0, bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  units.resize(static_cast<std::size_t>(needed) + 1);
  status = U_ZERO_ERROR;
  const int32_t written = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(units.data()),
                                        static_cast<int32_t>(units.size()), bytes.data(),
                                        static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return false;
  units.resize(static_cast<std::size_t>(written));
  return true;
}

struct default_use {
  bool used = false;
};

// Substitutes the default character and remembers that it did.
void note_and_substitute(const void* context, UConverterFromUnicodeArgs* args,
                         const UChar* code_units, int32_t length, UChar32 code_point,
                         UConverterCallbackReason reason, UErrorCode* status) {
  // ICU also calls this for reset and close, whose reasons lie above UCNV_IRREGULAR. Those are no
  // substitutions, and at close the default_use in encode is already gone, since it is destroyed
  // before the converter; the context must not be touched then.
  if (reason <= UCNV_IRREGULAR) {
    static_cast<default_use*>(const_cast<void*>(context))->used = true;
  }
  // ICU's own callback reads its context as an option string, so it gets nullptr and not our
  // default_use.
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, code_units, length, code_point, reason, status);
}

// UTF-16 to bytes with the given default character (empty: the code page's own).
bool encode(UINT code_page, std::u16string_view units, std::string_view default_bytes,
            std::string& bytes, bool& used_default) {
  converter_ptr converter = open_converter(code_page);
  if (!converter) return false;
  UErrorCode status = U_ZERO_ERROR;
  if (!is_utf8(code_page)) {
    // Best-fit forms are used where the code page has them, as the system does under
    // flags 0.
    ucnv_setFallback(converter.get(), true);
    const std::string_view substitute = default_bytes.empty() ? "?" : default_bytes;
    ucnv_setSubstChars(converter.get(), substitute.data(), static_cast<int8_t>(substitute.size()),
                       &status);
  }
  default_use use;
  ucnv_setFromUCallBack(converter.get(), note_and_substitute, &use, nullptr, nullptr, &status);
  // One check covers the calls above, as each of them does nothing once the status has failed.
  if (U_FAILURE(status)) return false;
  bytes.clear();
  used_default = false;
  if (units.empty()) return true;
  const int32_t needed =
      ucnv_fromUChars(converter.get(), nullptr, 0, reinterpret_cast<const UChar*>(units.data()),
                      static_cast<int32_t>(units.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  bytes.resize(static_cast<std::size_t>(needed) + 1);
  status = U_ZERO_ERROR;
  // The sizing pass runs the callback too; clearing the flag makes it describe the pass that
  // produces the bytes.
  use.used = false;
  const int32_t written = ucnv_fromUChars(
      converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
      reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status)) return false;
  bytes.resize(static_cast<std::size_t>(written));
  used_default = use.used;
  return true;
}

// The source range of a call: -1 means up to and including the first zero.
template <typename Unit>
bool source_range(const Unit* source, int length, std::size_t& count) {
  // A length of 0 is refused, as is any negative one but -1. With -1 the terminator is part of the
  // range, so "ab" counts 3 and the result is terminated too; with a length of 2 it is not.
  if (source == nullptr || length == 0 || length < -1) return false;
  if (length == -1) {
    std::size_t n = 0;
    while (source[n] != Unit{}) ++n;
    count = n + 1;
  } else {
    count = static_cast<std::size_t>(length);
  }
  return true;
}

// Writes result into target as the Windows calls do: a capacity of 0 asks for the size.
template <typename Unit>
int deliver(const std::basic_string<Unit>& result, Unit* target, int target_capacity) {
  if (target_capacity < 0) return 0;
  if (result.size() > static_cast<std::size_t>(INT32_MAX)) return 0;
  const int size = static_cast<int>(result.size());
  // Sizes are in units of the target, not bytes. This test comes before the one for a null target,
  // so that a size query may pass nullptr.
  if (target_capacity == 0) return size;
  if (target == nullptr || target_capacity < size) return 0;
  std::memcpy(target, result.data(), result.size() * sizeof(Unit));
  return size;
}

// Code page 936 two-byte characters: for each, the two bytes of its simplified form, or
// 0 where it stays as it is.
class simplification_table {
 public:
  // Runs every two-byte code through the transliterator once, 126 lead bytes by 190 trail bytes,
  // and stores the changed ones under lead << 8 | trail, so 0x81 0x40 is entry 0x8140. When ICU
  // cannot supply the transliterator or the converter, the table stays all zero and text passes
  // through unchanged.
  simplification_table() : mapped_(0x10000, 0) {
    UErrorCode status = U_ZERO_ERROR;
    UTransliterator* transliterator =
        utrans_openU(u"Traditional-Simplified", -1, UTRANS_FORWARD, nullptr, 0, nullptr, &status);
    converter_ptr gbk = open_converter(936);
    if (U_FAILURE(status) || !gbk) {
      if (transliterator != nullptr) utrans_close(transliterator);
      return;
    }
    // With the stop callbacks a character that has no mapping fails the conversion; the default
    // ones would put substitutes into the table.
    ucnv_setFromUCallBack(gbk.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setToUCallBack(gbk.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const std::uint16_t simplified = simplify(transliterator, gbk.get(), lead, trail);
        if (simplified != 0) mapped_[lead << 8 | trail] = simplified;
      }
    }
    utrans_close(transliterator);
  }

  // The simplified form of the two-byte character lead, trail, or 0.
  std::uint16_t lookup(unsigned char lead, unsigned char trail) const {
    return mapped_[static_cast<unsigned>(lead) << 8 | trail];
  }

 private:
  static std::uint16_t simplify(UTransliterator* transliterator, UConverter* gbk, unsigned lead,
                                unsigned trail) {
    const char source[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    UChar units[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(gbk, units, 8, source, 2, &status);
    if (U_FAILURE(status) || length < 1) return 0;
    UChar32 original = 0;
    int32_t at = 0;
    U16_NEXT(units, at, length, original);
    // Only a pair that decodes to exactly one code point is taken, and below only one in the Han
    // script, so that symbols and letters stay as they are.
    if (at != length) return 0;
    if (uscript_getScript(original, &status) != USCRIPT_HAN || U_FAILURE(status)) return 0;
    int32_t limit = length;
    utrans_transUChars(transliterator, units, &length, 8, 0, &limit, &status);
    if (U_FAILURE(status) || length < 1) return 0;
    char encoded[8];
    const int32_t size = ucnv_fromUChars(gbk, encoded, 8, units, length, &status);
    // The replacement must again be two bytes long, because simplify_gbk overwrites characters in
    // place.
    if (U_FAILURE(status) || size != 2) return 0;
    const auto first = static_cast<unsigned char>(encoded[0]);
    const auto second = static_cast<unsigned char>(encoded[1]);
    if (first == lead && second == trail) return 0;
    return static_cast<std::uint16_t>(first << 8 | second);
  }

  std::vector<std::uint16_t> mapped_;
};

const simplification_table& simplifications() {
  // Initialisation of a local static is thread-safe: concurrent first callers wait until the table
  // is complete.
  static const simplification_table table;
  return table;
}

std::string simplify_gbk(std::string_view source) {
  const simplification_table& table = simplifications();
  std::string out(source);
  for (std::size_t i = 0; i < out.size();) {
    const auto lead = static_cast<unsigned char>(out[i]);
    // A pair is stepped over as a whole even when it has no simplified form, since a trail byte
    // may itself look like ASCII or like a lead byte. A lead byte at the very end has no partner
    // and is kept as a single byte.
    if (lead >= 0x81 && lead <= 0xFE && i + 1 < out.size()) {
      const std::uint16_t simplified = table.lookup(lead, static_cast<unsigned char>(out[i + 1]));
      if (simplified != 0) {
        out[i] = static_cast<char>(simplified >> 8);
        out[i + 1] = static_cast<char>(simplified & 0xFF);
      }
      i += 2;
    } else {
      i += 1;
    }
  }
  return out;
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, const char* source, int source_length,
                        WCHAR* target, int target_capacity) {
  std::size_t count = 0;
  if (flags != 0 || !source_range(source, source_length, count)) return 0;
  std::u16string units;
  if (!decode(code_page, std::string_view(source, count), units)) return 0;
  return deliver(units, target, target_capacity);
}

int WideCharToMultiByte(UINT code_page, DWORD flags, const WCHAR* source, int source_length,
                        char* target, int target_capacity, const char* default_char,
                        int* used_default) {
  std::size_t count = 0;
  if (flags != 0 || !source_range(source, source_length, count)) return 0;
  // UTF-8 takes no default character and cannot report one, so asking for either fails the call,
  // as on Windows.
  if (is_utf8(code_page) && (default_char != nullptr || used_default != nullptr)) return 0;
  std::string default_bytes;
  if (default_char != nullptr) {
    // The default character is two bytes long only if its first byte has the high bit set and
    // another byte follows: "?" gives one byte, 0xA1 0xF5 gives two.
    const bool two_bytes =
        (static_cast<unsigned char>(default_char[0]) & 0x80) != 0 && default_char[1] != '\0';
    default_bytes.push_back(default_char[0]);
    if (two_bytes) default_bytes.push_back(default_char[1]);
  }
  std::string bytes;
  bool used = false;
  if (!encode(code_page, std::u16string_view(source, count), default_bytes, bytes, used)) {
    return 0;
  }
  const int result = deliver(bytes, target, target_capacity);
  // Written only on success, a size query included; a failed call leaves the caller's flag as it
  // was.
  if (result != 0 && used_default != nullptr) *used_default = used ? 1 : 0;
  return result;
}

int LCMapStringA(LCID /*locale*/, DWORD map_flags, const char* source, int source_length,
                 char* target, int target_capacity) {
  std::size_t count = 0;
  // The flag must be exactly this one, as a combination with others is refused. The locale plays
  // no part: the bytes are always read as code page 936.
  if (map_flags != LCMAP_SIMPLIFIED_CHINESE || !source_range(source, source_length, count)) {
    return 0;
  }
  return deliver(simplify_gbk(std::string_view(source, count)), target, target_capacity);
}

}  // namespace talmeric
