// The URL Standard's basic URL parser, host parser (domains through libidn2,
// IPv4, IPv6, opaque hosts) and URL serializer, behind fw::parse_url.
//
// The parser works on bytes of valid UTF-8: the input is first trimmed, rid of
// tabs and newlines and has every invalid UTF-8 sequence replaced by U+FFFD.
// Every state of the URL Standard only ever tests ASCII code points, and
// percent-encoding a non-ASCII code point is the same as percent-encoding each
// byte of its UTF-8 form, so no state needs to decode code points.
#include "framework/url.h"

#include <idn2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {
namespace {

// ---------------------------------------------------------------------------
// Code point classes (ASCII only; no locale is consulted).

constexpr bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_alnum(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && iequals(label.substr(0, 4), "xn--");
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Forbidden host code points; forbidden domain code points add the C0
// controls, "%" and DEL.
constexpr bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
constexpr bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---------------------------------------------------------------------------
// Percent-encode sets, as one bit per set for each byte. Bytes of non-ASCII
// code points are in every set.

enum EncodeSet : std::uint8_t {
  kC0Control = 1 << 0,
  kFragment = 1 << 1,
  kQuery = 1 << 2,
  kSpecialQuery = 1 << 3,
  kPath = 1 << 4,
  kUserinfo = 1 << 5,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    bool c0 = c <= 0x1F || c > 0x7E;
    bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    bool special_query = query || c == '\'';
    bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
    bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                    (c >= '[' && c <= '^') || c == '|';
    std::uint8_t bits = 0;
    if (c0) bits |= kC0Control;
    if (fragment) bits |= kFragment;
    if (query) bits |= kQuery;
    if (special_query) bits |= kSpecialQuery;
    if (path) bits |= kPath;
    if (userinfo) bits |= kUserinfo;
    t[c] = bits;
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

void append_encoded(std::string& out, char c, EncodeSet set) {
  auto b = static_cast<unsigned char>(c);
  if (kEncodeTable[b] & set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  } else {
    out += c;
  }
}

// Appends s, copying runs that need no encoding in one go.
void append_encoded(std::string& out, std::string_view s, EncodeSet set) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!(kEncodeTable[static_cast<unsigned char>(s[i])] & set)) continue;
    out.append(s.substr(run, i - run));
    append_encoded(out, s[i], set);
    run = i + 1;
  }
  out.append(s.substr(run));
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_ascii_hex(s[i + 1]) && is_ascii_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// UTF-8 clean-up, following the Encoding Standard's UTF-8 decoder: each
// maximal invalid subsequence becomes one U+FFFD.

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends s to out, valid sequences as they are and invalid ones as U+FFFD.
// Tab, LF and CR are dropped when drop_tab_newline is set.
void append_utf8_clean(std::string& out, std::string_view s, bool drop_tab_newline) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      std::size_t j = i;
      while (j < n) {
        auto a = static_cast<unsigned char>(s[j]);
        if (a >= 0x80 || (drop_tab_newline && (a == 0x09 || a == 0x0A || a == 0x0D))) break;
        ++j;
      }
      out.append(s.substr(i, j - i));
      i = j == i ? i + 1 : j;  // j == i: a tab or newline, dropped
      continue;
    }
    int needed = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < needed && j < n) {
      auto t = static_cast<unsigned char>(s[j]);
      if (t < lower || t > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++seen;
      ++j;
    }
    if (seen == needed) {
      out.append(s.substr(i, j - i));
    } else {
      // The bytes read so far form one invalid sequence; the byte that broke
      // it is read again on its own.
      out += kReplacement;
    }
    i = j;
  }
}

// ---------------------------------------------------------------------------
// IPv4.

// An IPv4 number: decimal, 0x-prefixed hex or 0-prefixed octal. Values are
// capped just above 2^32, which is enough to reject every oversized part.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kCap = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (char c : s) {
    int digit;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

// The "ends in a number" checker: whether the host parser must read the
// domain as IPv4.
bool ends_in_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    s.remove_suffix(1);
    if (s.empty()) return false;  // the input was "." alone: one empty part
  }
  std::size_t dot = s.rfind('.');
  std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view part =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return std::nullopt;
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// ---------------------------------------------------------------------------
// IPv6.

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view in) {
  Ipv6 address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) { return i < n ? in[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8) return std::nullopt;
    if (in[p] == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < n && is_ascii_hex(in[p])) {
      value = value * 16 + hex_value(in[p]);
      ++p;
      ++length;
    }
    if (p < n && in[p] == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < n) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (in[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (p < n && is_ascii_digit(in[p])) {
          int number = in[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (p < n && in[p] == ':') {
      ++p;
      if (p >= n) return std::nullopt;
    } else if (p < n) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (v >> shift) & 0xF;
      if (d || started || shift == 0) {
        out += kHex[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---------------------------------------------------------------------------
// Domain to ASCII.
//
// The URL Standard runs UTS #46 ToASCII with CheckHyphens, UseSTD3ASCIIRules
// and VerifyDnsLength off and CheckBidi, CheckJoiners and non-transitional
// processing on. libidn2's idn2_lookup_u8 does the UTS #46 mapping,
// normalization and Punycode, but its rules are not quite those:
//  - IDN2_USE_STD3_ASCII_RULES is not used: with it libidn2 silently drops
//    code points such as "_" or "%" instead of keeping them for the forbidden
//    domain code point check, and without it it keeps them, as UTS #46 does;
//  - IDN2_NO_ALABEL_ROUNDTRIP is always used: the round trip checks the
//    A-label by IDNA2008's rules, which reject ASCII other than letters,
//    digits and hyphens ("xn--a!-wia", which UTS #46 keeps) and the A-labels
//    of valid symbols ("xn--n3h"); the label is still checked against the
//    UTS #46 tables without it;
//  - in non-transitional mode it applies IDNA2008's DISALLOWED property on
//    top, which rejects symbols UTS #46 keeps valid (U+2603 SNOWMAN, emoji).
//    Transitional mode checks code points by the UTS #46 table only, but
//    maps the deviation characters (U+00DF, U+03C2, U+200C, U+200D) and skips
//    the joiner and bidi checks. So a label that non-transitional mode
//    rejects as DISALLOWED is retried in transitional mode when it holds no
//    deviation character (the two modes then map alike) and no right-to-left
//    code point (whose bidi check would be missed);
//  - it always checks hyphens at the start, end and third and fourth place of
//    a label. A label that only needs hyphen-minus there is run with "+" and
//    then "_" in their place (both, like "-", neutral for the bidi rule, and
//    Punycode's deltas do not depend on which ASCII code points a label has),
//    and the places where the two answers differ get "-" back;
//  - it checks the bidi rule per label; across labels we check the ASCII ends
//    of each label when some label has a right-to-left code point;
//  - it rejects domains over 255 octets and labels over 63: labels that are
//    ASCII and not "xn--" are lower-cased here and never reach it, and each
//    other label goes to it alone.
//
// What still differs from UTS #46:
//  - a label with a deviation character and a symbol IDNA2008 disallows, or
//    with a right-to-left code point and such a symbol, fails;
//  - a label that needs libidn2 and whose A-label is over 63 octets fails;
//  - across labels only ASCII first and last code points meet the bidi rule,
//    and a label counts as right-to-left when it has a code point in the
//    Hebrew, Arabic, Syriac, Thaana, NKo and other right-to-left blocks (a
//    few non-spacing marks there included);
//  - a non-ASCII label that maps to an A-label with ASCII other than letters,
//    digits, "_" and "-" (full-width "xn--a!-wia") fails;
//  - libidn2's Unicode version may differ from the one the standard uses.

struct Idn2Free {
  void operator()(void* p) const { idn2_free(p); }
};

constexpr int kNonTransitional = IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP;
constexpr int kTransitional = IDN2_TRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP;

struct Lookup {
  int rc;
  std::string out;
};

Lookup idn2_lookup(const std::string& label, int flags) {
  std::uint8_t* raw = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(label.c_str()), &raw, flags);
  std::unique_ptr<std::uint8_t, Idn2Free> owned(raw);
  if (rc != IDN2_OK || !owned) return {rc == IDN2_OK ? IDN2_MALLOC : rc, {}};
  return {IDN2_OK, std::string(reinterpret_cast<const char*>(owned.get()))};
}

// The Unicode form of a label libidn2 gave (an A-label is decoded).
//
// libidn2's decoder refuses A-labels whose ASCII part has code points other
// than letters, digits and "_", although UTS #46 keeps them ("a!" for
// "xn--a!-wia"). Punycode's deltas do not depend on which ASCII code points
// the label has, and decoding keeps those in order, so the ASCII part is
// decoded as "a"s and put back afterwards.
std::optional<std::string> unicode_form(const std::string& label) {
  if (!starts_with_xn(label)) return label;
  std::string_view body = std::string_view(label).substr(4);
  std::size_t delimiter = body.rfind('-');
  std::string_view basic =
      delimiter == std::string_view::npos ? std::string_view() : body.substr(0, delimiter);
  std::string stand_in = "xn--" + std::string(basic.size(), 'a');
  stand_in += delimiter == std::string_view::npos ? body : body.substr(delimiter);
  char* raw = nullptr;
  int rc = idn2_to_unicode_8z8z(stand_in.c_str(), &raw, 0);
  std::unique_ptr<char, Idn2Free> owned(raw);
  if (rc != IDN2_OK || !owned) return std::nullopt;
  std::string out(owned.get());
  std::size_t k = 0;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    if (k == basic.size()) return std::nullopt;
    c = basic[k++];
  }
  if (k != basic.size()) return std::nullopt;
  return out;
}

// Decodes the UTF-8 sequence at s[i] (valid UTF-8 is assumed) and advances i.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  char32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra && i < s.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// Whether the label has a code point of a right-to-left block (bidi classes
// R, AL and AN all live there).
bool has_rtl(std::string_view label) {
  for (std::size_t i = 0; i < label.size();) {
    char32_t cp = next_code_point(label, i);
    if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
        (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
        (cp >= 0x1E800 && cp <= 0x1EFFF)) {
      return true;
    }
  }
  return false;
}

// Whether the label has a code point that transitional processing maps
// differently: U+00DF, U+03C2, U+200C, U+200D, and U+1E9E (which maps to
// U+00DF in some Unicode versions).
bool has_deviation(std::string_view label) {
  for (std::string_view d :
       {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D", "\xE1\xBA\x9E"}) {
    if (label.find(d) != std::string_view::npos) return true;
  }
  return false;
}

// libidn2 on one label: non-transitional, then transitional for a label
// rejected only by IDNA2008's DISALLOWED property (see above).
Lookup lookup_label(const std::string& label) {
  Lookup r = idn2_lookup(label, kNonTransitional);
  if (r.rc != IDN2_DISALLOWED || has_deviation(label)) return r;
  Lookup t = idn2_lookup(label, kTransitional);
  if (t.rc != IDN2_OK) return t;
  auto unicode = unicode_form(t.out);
  if (!unicode || has_rtl(*unicode)) return r;
  return t;
}

// The code points UTS #46 maps to "-": U+002D itself, U+FE63 and U+FF0D.
constexpr std::array<std::string_view, 3> kHyphens = {"-", "\xEF\xB9\xA3", "\xEF\xBC\x8D"};

// The label with each of kHyphens replaced by stand_in; *count gets how many.
std::string replace_hyphens(std::string_view label, char stand_in, int* count) {
  std::string out;
  *count = 0;
  for (std::size_t i = 0; i < label.size();) {
    std::size_t len = 0;
    for (std::string_view h : kHyphens) {
      if (label.substr(i, h.size()) == h) len = h.size();
    }
    if (len) {
      out += stand_in;
      ++*count;
      i += len;
    } else {
      out += label[i++];
    }
  }
  return out;
}

// A label with non-ASCII code points, to ASCII, as libidn2 and the
// workarounds above take it.
std::optional<std::string> unicode_label_to_ascii(const std::string& label) {
  Lookup r = lookup_label(label);
  if (r.rc == IDN2_OK) return std::move(r.out);
  if (r.rc != IDN2_HYPHEN_STARTEND && r.rc != IDN2_2HYPHEN) return std::nullopt;

  int plus_count = 0, underscore_count = 0;
  Lookup plus = lookup_label(replace_hyphens(label, '+', &plus_count));
  Lookup underscore = lookup_label(replace_hyphens(label, '_', &underscore_count));
  if (plus.rc != IDN2_OK || underscore.rc != IDN2_OK || plus.out.size() != underscore.out.size()) {
    return std::nullopt;
  }
  std::string out = std::move(plus.out);
  int restored = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == underscore.out[i]) continue;
    if (out[i] != '+' || underscore.out[i] != '_') return std::nullopt;
    out[i] = '-';
    ++restored;
  }
  if (restored != plus_count) return std::nullopt;
  // Without the hyphen rules, UTS #46 still refuses a label that starts
  // with "xn--" but is not an A-label.
  auto unicode = unicode_form(out);
  if (!unicode || starts_with_xn(*unicode)) return std::nullopt;
  return out;
}

// A label that needs libidn2 (non-ASCII, or "xn--"), to ASCII.
std::optional<std::string> idna_label_to_ascii(const std::string& label) {
  if (is_ascii(label)) {
    // An A-label. libidn2 refuses some that UTS #46 keeps: those whose
    // Unicode form has hyphens where IDNA2008 forbids them, and those with
    // ASCII code points other than letters, digits, "_" and "-". Such a
    // label is valid when its Unicode form converts back to it.
    Lookup r = idn2_lookup(label, kNonTransitional);
    if (r.rc == IDN2_OK) return std::move(r.out);
    if (r.rc != IDN2_HYPHEN_STARTEND && r.rc != IDN2_2HYPHEN && r.rc != IDN2_PUNYCODE_BAD_INPUT) {
      return std::nullopt;
    }
    std::string lower = label;
    for (char& c : lower) c = to_lower(c);
    auto decoded = unicode_form(lower);
    if (!decoded || is_ascii(*decoded)) return std::nullopt;
    auto again = idna_label_to_ascii(*decoded);
    if (!again || *again != lower) return std::nullopt;
    return again;
  }

  auto out = unicode_label_to_ascii(label);
  if (!out) return std::nullopt;
  // A label can map to an A-label (a full-width "x", or U+FE63 for a
  // hyphen), which libidn2 then passes on as it is. UTS #46 decodes it and
  // checks the Unicode form like any other label, so that form must convert
  // back to the same A-label; else "\uFF58n--..." would pass where the
  // "xn--..." it serializes to fails. When the Unicode form is the label
  // itself, converting it again gives the same answer.
  auto unicode = unicode_form(*out);
  if (!unicode) return std::nullopt;
  if (*unicode != label) {
    auto again = unicode_label_to_ascii(*unicode);
    if (!again || *again != *out) return std::nullopt;
  }
  return out;
}

// The dots UTS #46 maps to U+002E FULL STOP, as UTF-8.
constexpr std::array<std::string_view, 3> kWideDots = {"\xE3\x80\x82", "\xEF\xBC\x8E",
                                                       "\xEF\xBD\xA1"};

// Length of the label separator at s[i], or 0.
std::size_t separator_at(std::string_view s, std::size_t i) {
  if (s[i] == '.') return 1;
  if (static_cast<unsigned char>(s[i]) < 0x80) return 0;
  for (std::string_view dot : kWideDots) {
    if (s.substr(i, dot.size()) == dot) return dot.size();
  }
  return 0;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (is_ascii(domain)) {
    bool has_xn = false;
    for (std::size_t start = 0; start <= domain.size();) {
      std::size_t dot = domain.find('.', start);
      if (dot == std::string_view::npos) dot = domain.size();
      has_xn = has_xn || starts_with_xn(domain.substr(start, dot - start));
      start = dot + 1;
    }
    if (!has_xn) {
      std::string out(domain);
      for (char& c : out) c = to_lower(c);
      return out;
    }
  }

  // libidn2 reads NUL-terminated strings; U+0000 is a forbidden domain code
  // point anyway.
  if (domain.find('\0') != std::string_view::npos) return std::nullopt;

  std::string out;
  out.reserve(domain.size() + 8);
  // The first and last code point of each label in Unicode form, when ASCII
  // and against the bidi rule for a domain with right-to-left labels.
  bool bad_bidi_ends = false, rtl = false;
  std::size_t start = 0;
  for (std::size_t i = 0;; ++i) {
    std::size_t sep = i < domain.size() ? separator_at(domain, i) : 1;
    if (sep == 0) continue;
    std::string_view label = domain.substr(start, i - start);
    std::string ascii, unicode;
    if (is_ascii(label) && !starts_with_xn(label)) {
      ascii.assign(label);
      for (char& c : ascii) c = to_lower(c);
      unicode = ascii;
    } else {
      auto converted = idna_label_to_ascii(std::string(label));
      if (!converted) return std::nullopt;
      auto u = unicode_form(*converted);
      if (!u) return std::nullopt;
      ascii = std::move(*converted);
      unicode = std::move(*u);
      rtl = rtl || has_rtl(unicode);
    }
    if (!unicode.empty()) {
      auto first = static_cast<unsigned char>(unicode.front());
      auto last = static_cast<unsigned char>(unicode.back());
      if ((first < 0x80 && !is_ascii_alpha(static_cast<char>(first))) ||
          (last < 0x80 && !is_ascii_alnum(static_cast<char>(last)))) {
        bad_bidi_ends = true;
      }
    }
    out += ascii;
    if (i >= domain.size()) break;
    out += '.';
    i += sep - 1;
    start = i + 1;
  }
  if (rtl && bad_bidi_ends) return std::nullopt;
  return out;
}

// ---------------------------------------------------------------------------
// Host parser.

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string out;
  out.reserve(input.size());
  append_encoded(out, input, kC0Control);
  return out;
}

// Returns the serialized host.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);

  std::string decoded =
      input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
  std::optional<std::string> ascii;
  if (is_ascii(decoded)) {
    ascii = domain_to_ascii(decoded);
  } else {
    std::string domain;
    domain.reserve(decoded.size());
    append_utf8_clean(domain, decoded, false);
    ascii = domain_to_ascii(domain);
  }
  if (!ascii || ascii->empty()) return std::nullopt;
  for (char c : *ascii) {
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (ends_in_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii;
}

// ---------------------------------------------------------------------------
// Schemes.

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// ---------------------------------------------------------------------------
// Windows drive letters and dot segments.

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
  return s.size() <= 3 && (s == "." || iequals(s, "%2e"));
}
bool is_double_dot(std::string_view s) {
  if (s.size() < 2 || s.size() > 6 || (s[0] != '.' && s[0] != '%')) return false;
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// ---------------------------------------------------------------------------
// The basic URL parser (without state override).

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Trims leading and trailing C0 controls and spaces, removes tabs and
// newlines and replaces invalid UTF-8.
std::string preprocess(std::string_view input) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  append_utf8_clean(out, input.substr(begin, end - begin), true);
  return out;
}

class Parser {
 public:
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  std::optional<Url> run();

 private:
  // The code point at i, or kEof past the end.
  static constexpr int kEof = -1;
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < in_.size()
               ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)])
               : kEof;
  }
  std::string_view rest_from(std::ptrdiff_t i) const {
    return static_cast<std::size_t>(i) < in_.size()
               ? std::string_view(in_).substr(static_cast<std::size_t>(i))
               : std::string_view();
  }
  bool special() const { return special_; }
  // The index of the first code point from p on that stop(c) holds for, or
  // the input's size.
  template <class Stop>
  std::ptrdiff_t run_end(std::ptrdiff_t p, Stop stop) const {
    auto i = static_cast<std::size_t>(p);
    while (i < in_.size() && !stop(static_cast<unsigned char>(in_[i]))) ++i;
    return static_cast<std::ptrdiff_t>(i);
  }
  std::string_view span(std::ptrdiff_t from, std::ptrdiff_t to) const {
    return std::string_view(in_).substr(static_cast<std::size_t>(from),
                                        static_cast<std::size_t>(to - from));
  }
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = is_special_scheme(url_.scheme);
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  std::string in_;
  const Url* base_;
  Url url_;
  bool special_ = false;
};

std::optional<Url> Parser::run() {
  State state = State::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  std::ptrdiff_t p = 0;
  const auto size = static_cast<std::ptrdiff_t>(in_.size());

  for (;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart:
        if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
          buffer += to_lower(static_cast<char>(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (c != kEof &&
            (is_ascii_alnum(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
          buffer += to_lower(static_cast<char>(c));
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          buffer.clear();
          if (url_.scheme == "file") {
            state = State::kFile;
          } else if (special() && base_ && base_->scheme == url_.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url_.has_opaque_path = true;
            state = State::kOpaquePath;
          }
        } else {
          buffer.clear();
          state = State::kNoScheme;
          p = -1;
        }
        break;

      case State::kNoScheme:
        if (!base_ || (base_->has_opaque_path && c != '#')) {
          return std::nullopt;
        } else if (base_->has_opaque_path && c == '#') {
          set_scheme(base_->scheme);
          url_.has_opaque_path = true;
          url_.opaque_path = base_->opaque_path;
          url_.query = base_->query;
          url_.fragment = "";
          state = State::kFragment;
        } else if (base_->scheme != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        set_scheme(base_->scheme);
        if (c == '/') {
          state = State::kRelativeSlash;
        } else if (special() && c == '\\') {
          state = State::kRelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          copy_authority_from_base();
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kSpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url_.password : url_.username, b, kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          // Up to the next code point that matters here, in one go.
          std::ptrdiff_t end = run_end(p, [&](unsigned char b) {
            return b == '@' || b == '/' || b == '?' || b == '#' || (special() && b == '\\');
          });
          buffer += span(p, end);
          p = end - 1;
        }
        break;

      case State::kHost:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special());
          if (!host) return std::nullopt;
          url_.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --p;
          if (special() && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special());
          if (!host) return std::nullopt;
          url_.host = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPort:
        if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return std::nullopt;
            }
            auto def = default_port(url_.scheme);
            if (def && *def == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::kFile:
        set_scheme("file");
        url_.host = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(rest_from(p))) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(rest_from(p)) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept: the path state takes it as the first
            // segment (a Windows drive letter quirk).
            state = State::kPath;
          } else if (buffer.empty()) {
            url_.host = "";
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, !special());
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            url_.host = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url_.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url_.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath: {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          if (is_double_dot(buffer)) {
            shorten_path(url_);
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url_.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url_.path.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url_.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment = "";
            state = State::kFragment;
          }
        } else {
          std::ptrdiff_t end = run_end(p, [&](unsigned char b) {
            return b == '/' || b == '?' || b == '#' || (special() && b == '\\');
          });
          append_encoded(buffer, span(p, end), kPath);
          p = end - 1;
        }
        break;
      }

      case State::kOpaquePath:
        if (c == '?') {
          url_.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url_.fragment = "";
          state = State::kFragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded, so that
          // the path cannot end in a space that a later reparse would trim.
          int next = at(p + 1);
          url_.opaque_path += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          std::ptrdiff_t end =
              run_end(p, [](unsigned char b) { return b == '?' || b == '#' || b == ' '; });
          append_encoded(url_.opaque_path, span(p, end), kC0Control);
          p = end - 1;
        }
        break;

      case State::kQuery:
        // Only UTF-8 is used, so the query is encoded as it is read.
        if (c == '#') {
          url_.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          std::ptrdiff_t end = run_end(p, [](unsigned char b) { return b == '#'; });
          append_encoded(*url_.query, span(p, end), special() ? kSpecialQuery : kQuery);
          p = end - 1;
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          append_encoded(*url_.fragment, span(p, size), kFragment);
          p = size - 1;
        }
        break;
    }
    if (p >= size) break;
  }
  return std::move(url_);
}

}  // namespace

// ---------------------------------------------------------------------------
// Url.

bool Url::is_special() const {
  return is_special_scheme(scheme);
}

std::string Url::href() const {
  std::string out;
  out.reserve(scheme.size() + username.size() + password.size() + (host ? host->size() : 0) +
              opaque_path.size() + (query ? query->size() : 0) + (fragment ? fragment->size() : 0) +
              16 + path.size() * 8);
  out += scheme;
  out += ':';
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  }
  if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
  out += pathname();
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::host_port() const {
  if (!host) return "";
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const {
  return host.value_or("");
}

std::string Url::port_text() const {
  return port ? std::to_string(*port) : "";
}

std::string Url::pathname() const {
  if (has_opaque_path) return opaque_path;
  std::string out;
  for (const std::string& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob: address without a registry entry takes its origin from the
    // address in its path, when that is an http(s) one.
    auto inner = parse_url(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    return scheme + "://" + host_port();
  }
  return "null";
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  return Parser(preprocess(input), base).run();
}

const std::optional<Url>& parse_url_kept(std::string_view input) {
  thread_local std::string last;
  thread_local std::optional<Url> parsed;
  thread_local bool have = false;
  if (!have || input != last) {
    parsed = parse_url(input);
    last = input;
    have = true;
  }
  return parsed;
}

std::optional<std::string> url_host(const Url& url) {
  return url.host;
}

}  // namespace fw
