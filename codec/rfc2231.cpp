/*
 * Finds a header parameter by name in whichever form it was written: plain, percent-encoded with a
 * charset, or cut into numbered pieces. FormOf sorts each key; ReadParameter gathers the
 * candidates in one pass, then prefers the whole extended form to the pieces and the pieces to the
 * plain value. Escapes are undone first and the charset is converted last, on the joined bytes.
 * ExtendedParameterValue goes the other way and writes the extended form.
 */
#include "codec/rfc2231.h"

#include <array>
#include <tuple>

#include "codec/quoted_printable.h"
#include "mailtext/charsets.h"
#include "mailtext/encoded_words.h"
#include "mailtext/letter_case.h"

namespace {

// More pieces than this are no value a mailer wrote.
constexpr int kPiecesMax = 100;

std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hexadecimal digits after it stays as it is: "%41" gives "A", "100%" is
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
  size_t first = value.find('\'');
  size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
  // Only the first two quotes divide the value: "utf-8'en'it's" gives "utf-8" and "it's", and the
  // language is dropped.
  if (second == std::string_view::npos) return {{}, value};
  return {value.substr(0, first), value.substr(second + 1)};
}

// What a parameter's name says about the parameter looked up: not it, its
// plain form, its whole extended form (name*), or piece `piece` (name*N,
// %-encoded when it ends in "*").
struct Form {
  enum Kind { kOther, kPlain, kWhole, kPiece } kind = kOther;
  int piece = 0;
  bool encoded = false;
};

Form FormOf(std::string_view key, std::string_view name) {
  Form form;
  if (key.size() < name.size() || CompareNoCase(key.substr(0, name.size()), name) != 0) return form;
  std::string_view rest = key.substr(name.size());
  if (rest.empty()) {
    form.kind = Form::kPlain;
    return form;
  }
  if (rest[0] != '*') return form;
  rest.remove_prefix(1);
  if (rest.empty()) {
    form.kind = Form::kWhole;
    return form;
  }
  // For "filename*2*" the rest is "2*" here: encoded is set and "2" is left to be read as the
  // number.
  form.encoded = rest.back() == '*';
  if (form.encoded) rest.remove_suffix(1);
  if (rest.empty() || rest.size() > 3) return form;
  int number = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return form;
    number = number * 10 + (c - '0');
  }
  // Keeps form.piece a valid index into ReadParameter's arrays, which hold kPiecesMax entries.
  if (number >= kPiecesMax) return form;
  form.kind = Form::kPiece;
  form.piece = number;
  return form;
}

struct Read {
  std::string value;
  bool extended = false;
};

// One pass over the parameters; the first of each form counts (of a piece
// given both ways, the %-encoded one).
std::optional<Read> ReadParameter(const MimeParameters& parameters, std::string_view name) {
  const std::string* plain = nullptr;
  const std::string* whole = nullptr;
  std::array<const std::string*, kPiecesMax> pieces{};
  std::array<bool, kPiecesMax> encoded{};
  for (const auto& [key, value] : parameters) {
    Form form = FormOf(key, name);
    switch (form.kind) {
      case Form::kPlain:
        if (!plain) plain = &value;
        break;
      case Form::kWhole:
        if (!whole) whole = &value;
        break;
      case Form::kPiece:
        if (!pieces[form.piece] || (form.encoded && !encoded[form.piece])) {
          pieces[form.piece] = &value;
          encoded[form.piece] = form.encoded;
        }
        break;
      default:
        break;
    }
  }
  std::string_view charset;
  std::string bytes;
  if (whole) {
    auto [named, text] = SplitCharset(*whole);
    charset = named;
    bytes = PercentDecoded(text);
  } else if (pieces[0]) {
    // Joining stops at the first gap: of pieces 0, 1 and 3, the last is dropped.
    for (int k = 0; k < kPiecesMax && pieces[k]; ++k) {
      std::string_view text = *pieces[k];
      if (!encoded[k]) {
        bytes += text;
        continue;
      }
      // Only an encoded piece 0 carries the charset prefix; quotes in later pieces are plain text.
      if (k == 0) std::tie(charset, text) = SplitCharset(text);
      bytes += PercentDecoded(text);
    }
  } else if (plain) {
    return Read{*plain, false};
  } else {
    return std::nullopt;
  }
  if (charset.empty()) return Read{std::move(bytes), true};
  // Converting the joined bytes keeps a character whole when its bytes "%C3" and "%A9" lie in two
  // pieces. If the conversion fails, the bytes are returned unconverted.
  std::optional<std::string> utf8 = Utf8FromCharset(charset, bytes);
  return Read{utf8 ? std::move(*utf8) : std::move(bytes), true};
}

}  // namespace

std::optional<std::string> ParameterValue(const MimeParameters& parameters, std::string_view name) {
  std::optional<Read> read = ReadParameter(parameters, name);
  if (!read) return std::nullopt;
  return std::move(read->value);
}

std::optional<std::string> FileNameParameterValue(const MimeParameters& parameters, std::string_view name) {
  std::optional<Read> read = ReadParameter(parameters, name);
  if (!read) return std::nullopt;
  // An extended value has its own charset and escapes, so only a plain one is searched for encoded
  // words.
  return read->extended ? std::move(read->value) : DecodeEncodedWords(read->value);
}

std::string ExtendedParameterValue(std::string_view charset, std::string_view utf8) {
  // "%", "'" and "*" are absent because they have a meaning in the extended form; they are escaped
  // like a blank, which becomes "%20".
  static constexpr std::string_view kKept = "!#$&+-.^_`|~";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(charset);
  out += "''";
  for (char c : utf8) {
    // Unsigned, so that u >> 4 stays within 0 to 15 for bytes above 127: 0xE9 gives "%E9".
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
