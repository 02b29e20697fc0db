/*
 * Reads and writes MIME parameter values holding characters outside ASCII. ParameterValue looks
 * for the single extended form, then the numbered pieces, then the plain value, and the first form
 * found wins. Pieces are joined as bytes and converted from their charset once at the end, because
 * a multi-byte character may be split between two pieces. ExtendedParameterValue writes the single
 * extended form, however long the value.
 */
#include "codec/rfc2231.h"

#include <tuple>

#include "codec/quoted_printable.h"
#include "mailtext/charsets.h"
#include "mailtext/encoded_words.h"
#include "mailtext/letter_case.h"

namespace {

// More pieces than this are no file name a mailer wrote.
constexpr int kPiecesMax = 100;

// Among duplicate names the first wins. The pointer leads into the caller's parameters.
const std::string* Find(const MimeParameters& parameters, std::string_view name) {
  for (const auto& [key, value] : parameters)
    if (key.size() == name.size() && CompareNoCase(key, name) == 0) return &value;
  return nullptr;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hexadecimal digits after it stays as text, so "100%" comes through
    // unchanged.
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
        HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The first piece of an extended value: its charset, and the text after
// the charset'language' prefix (all of it when the prefix is missing).
std::pair<std::string_view, std::string_view> SplitCharset(std::string_view value) {
  // "utf-8'en'a%20b" splits into "utf-8" and "a%20b", dropping the language; "it's" has only one
  // quote and is all text.
  size_t first = value.find('\'');
  size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
  if (second == std::string_view::npos) return {{}, value};
  return {value.substr(0, first), value.substr(second + 1)};
}

}  // namespace

std::optional<std::string> ParameterValue(const MimeParameters& parameters, std::string_view name) {
  std::string key(name);
  std::string_view charset;
  std::string bytes;
  bool extended = false;
  if (const std::string* whole = Find(parameters, key + "*")) {
    auto [named, text] = SplitCharset(*whole);
    charset = named;
    bytes = PercentDecoded(text);
    extended = true;
  } else {
    for (int k = 0; k < kPiecesMax; ++k) {
      std::string piece = key + "*" + std::to_string(k);
      if (const std::string* encoded = Find(parameters, piece + "*")) {
        std::string_view text = *encoded;
        // Only piece 0 can carry the charset prefix; quotes in later pieces belong to the value.
        // When piece 0 is plain, the charset stays empty and the joined bytes are returned
        // unconverted.
        if (k == 0) std::tie(charset, text) = SplitCharset(text);
        bytes += PercentDecoded(text);
      } else if (const std::string* plain = Find(parameters, piece)) {
        bytes += *plain;
      } else {
        break;
      }
      extended = true;
    }
  }
  if (extended) {
    if (charset.empty()) return bytes;
    return Utf8FromCharset(charset, bytes).value_or(bytes);
  }
  if (const std::string* plain = Find(parameters, key)) return DecodeEncodedWords(*plain);
  return std::nullopt;
}

// The bytes are not converted, so `charset` has to name the encoding they are already in. With
// "utf-8", the bytes C3 A9 become "utf-8''%C3%A9".
std::string ExtendedParameterValue(std::string_view charset, std::string_view utf8) {
  static constexpr std::string_view kKept = "!#$&+-.^_`|~";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(charset);
  out += "''";
  for (char c : utf8) {
    // Unsigned, so that the shift below gives a table index from 0 to 15 for bytes above 127 too.
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
        kKept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}
