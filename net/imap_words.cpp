/*
 * Converts between the program's values and the text IMAP commands and replies carry, in both
 * directions for mailbox names, UID sets and flags. Nothing is kept between calls, so they can be
 * made in any order. The readers of names and sets refuse the whole input with nullopt at the
 * first bad piece, while the flag reader skips what it doesn't know. Names pass through UTF-16,
 * since that is what a shifted run holds in base64, and the decoder re-encodes each run with the
 * encoder's own helper to check it.
 */
#include "net/imap_words.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <charconv>

#include "mailtext/letter_case.h"

namespace {

// ATOM-CHAR of RFC 3501 and "]" (an astring may hold it).
bool IsAstringChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  return c != '(' && c != ')' && c != '{' && c != '%' && c != '*' && c != '"' && c != '\\';
}

bool IsPrintableAscii(char32_t c) { return c >= 0x20 && c <= 0x7e; }

// Modified BASE64 (RFC 3501 5.1.3): "," stands for "/" and there is no padding.
std::string ModifiedBase64(const QByteArray& bytes) {
  QByteArray text = bytes.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
  text.replace('/', ',');
  return text.toStdString();
}

bool IsModifiedBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == ',';
}

// One shifted run ("AOk" of "&AOk-") as UTF-8; nullopt when it is not the
// canonical encoding of whole UTF-16 characters other than printable ASCII.
std::optional<std::string> DecodeShift(std::string_view run) {
  // Refuses "=" and "/" here, before "," is turned into "/" for Qt's standard alphabet.
  if (!std::all_of(run.begin(), run.end(), IsModifiedBase64Char)) return std::nullopt;
  QByteArray text(run.data(), static_cast<qsizetype>(run.size()));
  text.replace(',', '/');
  auto decoded =
      QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  // UTF-16 units are two bytes each, so an odd count cannot be whole characters. "AOk" carries 18
  // bits: the two bytes 00 E9 (é) and two spare bits.
  if (!decoded || decoded.decoded.size() % 2 != 0) return std::nullopt;
  // Spare bits that are not zero, or a character too many, would decode the
  // same: only the form an encoder writes is taken.
  if (ModifiedBase64(decoded.decoded) != run) return std::nullopt;
  std::u16string units;
  for (qsizetype i = 0; i < decoded.decoded.size(); i += 2)
    units += static_cast<char16_t>((static_cast<unsigned char>(decoded.decoded[i]) << 8) |
                                   static_cast<unsigned char>(decoded.decoded[i + 1]));
  // A high surrogate must be followed at once by a low one, and the pair is stepped over together;
  // a low one met on its own is therefore unpaired.
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else if (IsPrintableAscii(unit)) {
      return std::nullopt;
    }
  }
  return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
}

// A number of a UID set: digits of 1 to 4294967295, or "*" for `largest`.
std::optional<uint32_t> SetNumber(std::string_view text, uint32_t largest) {
  if (text == "*") return largest == 0 ? std::nullopt : std::optional<uint32_t>(largest);
  uint32_t value = 0;
  if (text.empty() || text[0] == '+') return std::nullopt;
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit and reports a value too large for 32
  // bits, so "12x" and "4294967296" are both refused, as is 0.
  if (fault != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> QuotedArgument(std::string_view text) {
  // An empty text and the word NIL in any letter case must be quoted: bare, the first would vanish
  // from the command and the second would read as "no value".
  bool atom = !text.empty() && CompareNoCase(text, "NIL") != 0 && std::all_of(text.begin(), text.end(), [](char c) {
    return IsAstringChar(static_cast<unsigned char>(c));
  });
  if (atom) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\r' || byte == '\n' || byte == 0 || byte > 0x7f) return std::nullopt;
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string EncodeMailboxName(std::string_view utf8) {
  // Qt's decoder turns every invalid byte sequence into U+FFFD.
  QString name = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  std::string encoded;
  QByteArray shifted;  // the UTF-16 (big-endian) of the run not yet written
  // Neighbouring characters outside printable ASCII share one shift, so their bytes are gathered
  // first and encoded together. "é" gives 00 E9, then "&AOk-".
  auto endShift = [&] {
    if (shifted.isEmpty()) return;
    encoded += '&' + ModifiedBase64(shifted) + '-';
    shifted.clear();
  };
  // Goes by UTF-16 unit, not by character: both halves of a surrogate pair fail the ASCII test and
  // so land in the same run.
  for (QChar unit : name) {
    char16_t c = unit.unicode();
    if (IsPrintableAscii(c)) {
      endShift();
      encoded += c == '&' ? std::string("&-") : std::string(1, static_cast<char>(c));
    } else {
      shifted += static_cast<char>(c >> 8);
      shifted += static_cast<char>(c & 0xff);
    }
  }
  // A name that ends in a shifted run has no ASCII character after it to close the run.
  endShift();
  return encoded;
}

std::optional<std::string> DecodeMailboxName(std::string_view modifiedUtf7) {
  std::string decoded;
  size_t at = 0;
  while (at < modifiedUtf7.size()) {
    char c = modifiedUtf7[at];
    if (!IsPrintableAscii(static_cast<unsigned char>(c))) return std::nullopt;
    if (c != '&') {
      decoded += c;
      ++at;
      continue;
    }
    // "-" is not in the modified base64 alphabet, so the first one after "&" ends the run;
    // directly after it, "&-" stands for a plain "&".
    size_t end = modifiedUtf7.find('-', at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    if (end == at + 1) {
      decoded += '&';
    } else {
      std::optional<std::string> run = DecodeShift(modifiedUtf7.substr(at + 1, end - at - 1));
      if (!run) return std::nullopt;
      decoded += *run;
    }
    at = end + 1;
  }
  return decoded;
}

std::string UidSetText(std::vector<uint32_t> uids) {
  std::sort(uids.begin(), uids.end());
  // A duplicate would break a run in two, since the loop below extends a run only by exactly one:
  // 3,1,2,2,7 becomes 1,2,3,7 and then "1:3,7".
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  std::string text;
  for (size_t i = 0; i < uids.size();) {
    size_t last = i;
    while (last + 1 < uids.size() && uids[last + 1] == uids[last] + 1) ++last;
    if (!text.empty()) text += ',';
    text += std::to_string(uids[i]);
    if (last > i) text += ':' + std::to_string(uids[last]);
    i = last + 1;
  }
  return text;
}

std::optional<std::vector<uint32_t>> ParseUidSet(std::string_view set, uint32_t largest, size_t limit) {
  struct Range {
    uint32_t from, to;
  };
  std::vector<Range> ranges;
  uint64_t count = 0;
  size_t at = 0;
  do {
    // Without a further comma the item runs to the end of the set. An empty set or a trailing
    // comma yields an empty item, which SetNumber refuses.
    size_t comma = std::min(set.find(',', at), set.size());
    std::string_view item = set.substr(at, comma - at);
    size_t colon = item.find(':');
    std::optional<uint32_t> from = SetNumber(item.substr(0, colon), largest);
    std::optional<uint32_t> to = colon == std::string_view::npos ? from : SetNumber(item.substr(colon + 1), largest);
    if (!from || !to) return std::nullopt;
    // "4:2" is the same set as "2:4".
    Range range{std::min(*from, *to), std::max(*from, *to)};
    // Counted in 64 bits and checked before anything is expanded, so a short text such as
    // "1:4294967295" cannot ask for gigabytes. Overlaps count each time: "1:3,2" is four UIDs and
    // is returned as 1,2,3,2.
    count += uint64_t(range.to) - range.from + 1;
    if (count > limit) return std::nullopt;
    ranges.push_back(range);
    at = comma + 1;
  } while (at <= set.size());
  std::vector<uint32_t> uids;
  uids.reserve(static_cast<size_t>(count));
  // The counter is wider than a UID because a 32-bit one would wrap to 0 after 4294967295 and
  // never pass the end of such a range.
  for (const Range& range : ranges)
    for (uint64_t uid = range.from; uid <= range.to; ++uid) uids.push_back(static_cast<uint32_t>(uid));
  return uids;
}

uint8_t ImapFlagsOf(const std::vector<std::string>& atoms) {
  static constexpr std::pair<std::string_view, ImapFlag> kFlags[] = {
      {"\\Seen", kImapSeen},       {"\\Answered", kImapAnswered}, {"\\Flagged", kImapFlagged},
      {"\\Deleted", kImapDeleted}, {"\\Draft", kImapDraft},
  };
  uint8_t flags = 0;
  for (const std::string& atom : atoms)
    for (const auto& [name, flag] : kFlags)
      if (CompareNoCase(atom, name) == 0) flags |= flag;
  return flags;
}

std::string ImapFlagList(uint8_t flags) {
  static constexpr std::pair<ImapFlag, std::string_view> kNames[] = {
      {kImapSeen, "\\Seen"},       {kImapAnswered, "\\Answered"}, {kImapFlagged, "\\Flagged"},
      {kImapDeleted, "\\Deleted"}, {kImapDraft, "\\Draft"},
  };
  std::string list;
  // The table sets the order and drops bits it has no name for: 5 gives "(\Seen \Flagged)".
  for (const auto& [flag, name] : kNames)
    if (flags & flag) list += (list.empty() ? "" : " ") + std::string(name);
  return "(" + list + ")";
}
