// Throughput of the codecs, beside macutils hexbin for BinHex, and of storing
// a message with attachments through the decoding pipeline. Prints MB/s
// (decimal megabytes of input per second), each the median of 5 rounds; in
// every round each row runs once, in turn, so that a change of load on the
// machine falls on all rows alike. Beside the elapsed time it gives the CPU
// time (the row's, its child processes' included), which other work on a
// shared machine disturbs far less.
//
// Encoders take the input in 16 KB blocks into one reused 64 KB output
// buffer, as the SMTP client sends; decoders take their text line by line,
// as it arrives in mail, and write what they decode to a file, as hexbin
// does.
//
// The HTML row converts a realistic 4.5 KB HTML letter (a newsletter of
// nested tables, with a quoted reply) to text in this process, as the
// decoder does for each HTML part it fetches; it also prints milliseconds
// per letter.
//
// Usage: codec_bench [megabytes of input, default 32]   (needs hexbin)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/files.h"
#include "app/settings.h"
#include "codec/base64.h"
#include "codec/binhex.h"
#include "codec/html_text.h"
#include "codec/message_decoder.h"
#include "codec/quoted_printable.h"
#include "codec/uuencode.h"
#include "resources/string_ids.h"

namespace {

// An odd number of rounds gives the median a true middle value.
constexpr int kRounds = 5;
constexpr size_t kInputBlock = 16 * 1024;
// Room for the output of one input block without growing: quoted-printable at its worst turns
// 16,384 bytes into 49,152 characters before line breaks.
constexpr size_t kOutputBuffer = 64 * 1024;

std::string RandomBytes(size_t n) {
  // The fixed seed gives the same input in each run of the program, so figures from different runs
  // can be compared.
  std::mt19937 random(42);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// One line of the report. The main loop calls work once per round and appends one entry to each of
// the two time lists, so both hold the same number of values; the rates need at least one. For
// example, 32,000,000 bytes with a median of 0.020 s give 1600 MB/s.
struct Row {
  std::string what;
  size_t bytes;  // input per run
  // Returns false on failure, which makes the whole program exit with 1.
  std::function<bool()> work;
  std::vector<double> seconds, cpuSeconds;
  double Rate() const { return bytes / Median(seconds) / 1e6; }
  double CpuRate() const { return bytes / Median(cpuSeconds) / 1e6; }
  static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
};

// CPU seconds used so far by this process and its waited-for children.
double CpuSeconds() {
  double total = 0;
  // The system adds a child's time to RUSAGE_CHILDREN only once it has been waited for. RunIn
  // waits before it returns, so the difference taken around a row includes the programs it
  // started.
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    // The microsecond parts are added before the division and may pass one second: 1 s and 900,000
    // us of user time with 300,000 us of system time make 2.2.
    total += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

// Feeds `text` line by line (each with its line end) to `line`.
template <typename Line>
void ForEachLine(const std::string& text, Line line) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline is still passed on: "a\nbc" gives "a\n" and then "bc". The
    // callback gets pointers into the text itself, not a terminated copy, and empty text leads to
    // no call.
    end = end == std::string::npos ? text.size() : end + 1;
    line(text.data() + at, end - at);
    at = end;
  }
}

// Runs a new encoder, after `begin`, over `data` in input blocks, its
// output going into one buffer that is emptied after every block (written to
// `sink` first, when given). True when it wrote anything.
template <typename Encoder, typename Begin>
bool EncodeInBlocks(const std::string& data, Begin begin, FILE* sink = nullptr) {
  Encoder encoder;
  std::string out;
  out.reserve(kOutputBuffer);
  begin(encoder, out);
  size_t total = 0;
  // The last block is usually short: 32,000,000 bytes make 1953 full blocks and one of 2048 bytes.
  for (size_t i = 0; i < data.size(); i += kInputBlock) {
    // Clearing keeps the reserved memory, so the loop measures encoding and not allocation.
    out.clear();
    encoder.Encode(data.data() + i, std::min(kInputBlock, data.size() - i), out);
    total += out.size();
    if (sink) fwrite(out.data(), 1, out.size(), sink);
  }
  // Empty input produces no blocks and therefore counts as a failure.
  return total > 0;
}

// Whole encodings, for the decoders to read.
std::string Base64Text(const std::string& data) {
  Base64Encoder encoder;
  std::string out;
  encoder.Encode(data.data(), data.size(), out);
  encoder.Finish(out);
  // The added line end closes the last line, so that text put after it starts on a line of its
  // own.
  return out + "\r\n";
}

std::string BinHexText(const std::string& data) {
  BinHexEncoder encoder;
  BinHexHeader header;
  // hexbin names its output after this field: the "f.data" that main removes before each hexbin
  // run and compares at the end.
  header.name = "f";
  header.type = "BINA";
  header.creator = "CRTR";
  // The BinHex header stands before the data and carries its length, so the length must be known
  // before Begin. It is a 32-bit field, which limits the input to just under 4295 MB.
  header.dataLength = static_cast<uint32_t>(data.size());
  std::string out = "(This file must be converted with BinHex 4.0)\r\n";
  encoder.Begin(header, out);
  encoder.Encode(data.data(), data.size(), out);
  encoder.Finish(out);
  return out;
}

// Sends decoded fork bytes to a file. It accepts any header and does not tell the forks apart, so
// whatever the decoder delivers lands in one file in the order it comes.
class FileBinHex : public BinHexDecoder {
 public:
  explicit FileBinHex(FILE* file) : file_(file) {}

 protected:
  bool OnHeader(const BinHexHeader&) override { return true; }
  // A short write, as on a full disk, is reported to the decoder as false.
  bool OnFork(const char* bytes, size_t n) override { return fwrite(bytes, 1, n, file_) == n; }

 private:
  // Borrowed: the row that opens the file also closes it, after the last Feed.
  FILE* file_;
};

// Runs a program in `dir` and waits. True when it exits with 0.
bool RunIn(const std::string& dir, const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    // Changing directory in the child leaves the benchmark's own directory alone. The child leaves
    // through _exit so that it does not flush its copy of the parent's stdio buffers a second
    // time.
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp needs a null pointer at the end of the list. The other pointers refer to the strings
    // in argv, which stay alive until the exec replaces the process.
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when the program could not be started; 127 is also what a shell returns for a
    // command it cannot find.
    _exit(127);
  }
  int status = 0;
  // A failed fork, a death by signal and a nonzero exit status all count as failure.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return;
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

// A newsletter as mail programs send them: nested layout tables, styles,
// a table of figures, links and pictures, then a quoted reply. 4.5 KB.
std::string HtmlLetter() {
  std::string html =
      "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
      "<title>Weekly notes</title><style type=\"text/css\">body{margin:0;padding:0}table td{border-collapse:collapse}"
      ".button a{color:#ffffff;text-decoration:none}@media only screen and (max-width:480px){.col{width:100%!important;"
      "display:block!important}}</style></head><body style=\"margin:0;padding:0;background-color:#f4f4f4\">"
      "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td align=\"center\">"
      "<table role=\"presentation\" width=\"600\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" bgcolor=\"#ffffff\">";
  const char* stories[] = {"Planting garlic before the frost", "Pruning apple trees in winter",
                           "Compost that does not smell", "Seeds worth saving this year"};
  // Numbers the story links 1 to 4, so that each address differs.
  int n = 0;
  for (const char* story : stories) {
    html += "<tr><td style=\"padding:0 20px;font-family:Arial,sans-serif;font-size:15px;line-height:22px;color:#333333\">"
            "<h2 style=\"margin:0 0 10px 0\">";
    html += story;
    html += "</h2><p style=\"margin:0 0 12px 0\">Autumn is the right time for this. Separate the cloves, push them five "
            "centimetres deep, pointed end up, and cover with mulch &amp; leaves &ndash; they will thank you in "
            "June.</p><table class=\"button\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td bgcolor=\"#2a6b2a\" "
            "style=\"padding:10px 18px\"><a href=\"https://garden.example.com/story/" +
            std::to_string(++n) + "?utm_source=newsletter&amp;utm_medium=email\">Read the full guide</a></td></tr></table>"
            "</td></tr>";
  }
  // This last piece has to keep ending in the closing body and html tags and CR LF, 16 characters
  // in all: the loop below inserts its filler paragraphs exactly that far from the end until the
  // letter reaches 4500 bytes.
  html += "<tr><td style=\"padding:0 20px\"><table width=\"100%\" cellpadding=\"4\" border=\"1\"><tr><th>Vegetable</th>"
          "<th>Sow</th><th>Harvest</th></tr><tr><td>Broad beans</td><td>November</td><td>June</td></tr><tr><td>Onion "
          "sets</td><td>October</td><td>July</td></tr><tr><td>Spinach</td><td>September</td><td>April</td></tr></table>"
          "</td></tr><tr><td style=\"padding:20px;font-size:11px;color:#999999\" align=\"center\"><a "
          "href=\"https://garden.example.com/\"><img src=\"https://garden.example.com/logo.png\" width=\"120\"></a><br>"
          "You receive this because you subscribed.<br><a href=\"https://garden.example.com/unsubscribe?id=8812\">"
          "Unsubscribe</a> | <a href=\"https://garden.example.com/prefs\">Preferences</a></td></tr></table></td></tr>"
          "</table><div class=\"gmail_quote\">On Tue, 3 Nov 2026 at 14:05, Maria &lt;<a href=\"mailto:maria@example.org\">"
          "maria@example.org</a>&gt; wrote:<blockquote style=\"margin:0 0 0 .8ex;border-left:1px solid #ccc;"
          "padding-left:1ex\"><div>Could we meet this week to go through the quotes? I have three offers now:</div><ul>"
          "<li>Brightline, 4,200 euros</li><li>Northwind, 3,950 euros</li><li>Kestrel &amp; Sons, 4,480 euros</li></ul>"
          "<div>Let me know which day suits you.</div></blockquote></div></body></html>\r\n";
  while (html.size() < 4500) html.insert(html.size() - 16, "<p>P.S. Thank you for reading.</p>");
  return html;
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that is not a number becomes 0; the input is then empty, and the encoder rows
  // report failure.
  size_t megabytes = argc > 1 ? static_cast<size_t>(atol(argv[1])) : 32;
  const std::string data = RandomBytes(megabytes * 1000 * 1000);
  // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/vantor-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  // The slash at the end lets the code below form paths by simply appending a file name.
  const std::string dir = std::string(pattern) + "/";
  const std::string base64 = Base64Text(data);
  const std::string hqx = BinHexText(data);
  WriteWhole(dir + "in.hqx", hqx);
  // The same input for the command-line peers.
  WriteWhole(dir + "in.data", data);
  WriteWhole(dir + "in.b64", base64);
  std::string qp;
  {
    QuotedPrintableEncoder encoder;
    encoder.Encode(data.data(), data.size(), qp);
  }
  // These two tools are optional, and their rows are left out when missing. coreutils and openssl
  // are not looked for, so without them their rows fail and the program exits with 1.
  bool haveHexbin = access("/usr/bin/hexbin", X_OK) == 0;
  bool haveSharutils = access("/usr/bin/uuencode", X_OK) == 0;

  // The work functions capture by reference, so the input, the encoded texts and the paths they
  // use must stay alive and unchanged until the last round.
  std::vector<Row> rows;
  // The begin step for encodings that have no opening line or header.
  auto nothing = [](auto&, std::string&) {};
  rows.push_back({"base64 encode", data.size(), [&] { return EncodeInBlocks<Base64Encoder>(data, nothing); }, {}, {}});
  rows.push_back({"quoted-printable encode", data.size(),
                  [&] { return EncodeInBlocks<QuotedPrintableEncoder>(data, nothing); }, {}, {}});
  rows.push_back({"uuencode encode", data.size(), [&] {
                    return EncodeInBlocks<UuencodeEncoder>(
                        data, [](UuencodeEncoder& encoder, std::string& out) { encoder.Begin("f", out); });
                  }, {}, {}});
  // Rows needed again for the ratios are remembered by index, because a later push_back may move
  // the vector's elements and would leave references dangling.
  const size_t uuencodeFileRow = rows.size();
  rows.push_back({"uuencode encode to a file", data.size(), [&] {
                    FILE* file = fopen((dir + "uu.out").c_str(), "wb");
                    if (!file) return false;
                    bool wrote = EncodeInBlocks<UuencodeEncoder>(
                        data, [](UuencodeEncoder& encoder, std::string& out) { encoder.Begin("f", out); }, file);
                    // The file is closed first, so it is closed even when nothing was written.
                    // Buffered bytes may reach the disk only here, so the result of fclose counts
                    // as well.
                    return fclose(file) == 0 && wrote;
                  }, {}, {}});
  // The 0 is only a placeholder; the index is read only when the tool was found.
  size_t sharutilsRow = 0;
  if (haveSharutils) {
    sharutilsRow = rows.size();
    // The shell is there for the redirection, and its start is part of the measured time.
    rows.push_back({"sharutils uuencode (from a file, to a file)", data.size(),
                    [&] { return RunIn(dir, {"sh", "-c", "uuencode in.data f > uu.peer"}); }, {}, {}});
  }
  rows.push_back({"BinHex encode", data.size(), [&] {
                    return EncodeInBlocks<BinHexEncoder>(data, [&](BinHexEncoder& encoder, std::string& out) {
                      BinHexHeader header;
                      header.name = "f";
                      header.dataLength = static_cast<uint32_t>(data.size());
                      encoder.Begin(header, out);
                    });
                  }, {}, {}});
  rows.push_back({"quoted-printable decode (lines)", qp.size(), [&] {
                    QuotedPrintableDecoder decoder;
                    std::string line;
                    ForEachLine(qp, [&](const char* p, size_t n) {
                      // The line is copied so that the decoder gets a writable buffer and the text
                      // stays intact for the next round. Reusing one string avoids an allocation
                      // per line.
                      line.assign(p, n);
                      decoder.Decode(line.data(), n);
                    });
                    return true;
                  }, {}, {}});
  const size_t base64Row = rows.size();
  // The rate counts the encoded text that is read, not the bytes that come out: 32,000,000 input
  // bytes are 42,666,668 base64 characters before line ends.
  rows.push_back({"base64 decode (76-character lines) to a file", base64.size(), [&] {
                    FILE* file = fopen((dir + "base64.out").c_str(), "wb");
                    if (!file) return false;
                    // A new decoder for each run, shared by all its lines, since a group of four
                    // characters may be divided between two lines.
                    Base64Decoder decoder;
                    std::string line;
                    ForEachLine(base64, [&](const char* p, size_t n) {
                      line.assign(p, n);
                      decoder.Decode(line.data(), n);
                      fwrite(line.data(), 1, n, file);
                    });
                    return fclose(file) == 0;
                  }, {}, {}});
  // The same text decoded by coreutils and OpenSSL, from a file to a file.
  // coreutils stops at the first carriage return unless told to pass over
  // what is not base64 (-i).
  const size_t coreutilsRow = rows.size();
  rows.push_back({"coreutils base64 -d -i (the same text, from a file)", base64.size(),
                  [&] { return RunIn(dir, {"sh", "-c", "base64 -d -i in.b64 > coreutils.out"}); }, {}, {}});
  const size_t opensslRow = rows.size();
  rows.push_back({"openssl base64 -d (the same text, from a file)", base64.size(),
                  [&] { return RunIn(dir, {"openssl", "base64", "-d", "-in", "in.b64", "-out", "openssl.out"}); }, {},
                  {}});
  const size_t binHexRow = rows.size();
  rows.push_back({"BinHex decode (64-character lines) to a file", hqx.size(), [&] {
                    FILE* file = fopen((dir + "binhex.out").c_str(), "wb");
                    if (!file) return false;
                    FileBinHex decoder(file);
                    bool started = false, ended = false;
                    ForEachLine(hqx, [&](const char* p, size_t n) {
                      if (ended) return;
                      if (!started) {
                        // A colon opens BinHex data, so the introductory sentence is passed over.
                        // The colon itself is not fed to the decoder. Reading *p is valid because
                        // ForEachLine never passes an empty line.
                        if (*p != ':') return;
                        started = true;
                        ++p;
                        --n;
                      }
                      decoder.Feed(p, n, ended);
                    });
                    // A complete file is not enough: the decoder must also have reached its good
                    // outcome.
                    return fclose(file) == 0 && decoder.outcome() == BinHexDecoder::kGood;
                  }, {}, {}});
  size_t hexbinRow = 0;
  if (haveHexbin) {
    hexbinRow = rows.size();
    rows.push_back({"macutils hexbin -d (the same text, from a file)", hqx.size(), [&] {
                      // Removing the old result means that the file compared at the end was
                      // written by the last run, not left over from an earlier one.
                      std::filesystem::remove(dir + "f.data");
                      return RunIn(dir, {"hexbin", "-d", "in.hqx"});
                    }, {}, {}});
  }

  // A message with four base64 attachments stored through the pipeline.
  std::string attachments = dir + "attach/";
  // The data directory is set first, then the settings path, then the values, so keep this order.
  // The attachments go below the temporary directory, which is deleted at the end.
  DataDir() = dir;
  SetSettingsPath();
  SetSettingNumber(kSettingAutoReceive, 1);
  SetSettingText(kSettingAutoReceiveDirectory, attachments.c_str());
  std::string message = "From: a@b\r\nSubject: bench\r\nMime-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nHi\r\n";
  // All four parts carry the same first quarter of the base64 text under the names f0 to f3. The
  // cut may fall inside a line, so the added CR LF makes sure that the next boundary starts a
  // line.
  for (int i = 0; i < 4; ++i)
    message += "--b\r\nContent-Type: application/octet-stream; name=\"f" + std::to_string(i) +
               "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64.substr(0, base64.size() / 4) + "\r\n";
  message += "--b--\r\n";
  rows.push_back({"message with 4 base64 attachments, stored", message.size(), [&] {
                    // Each round starts with an empty attachment folder and no mailbox; otherwise
                    // later rounds would meet the files of earlier ones and do different work.
                    std::filesystem::remove_all(attachments);
                    std::filesystem::create_directory(attachments);
                    std::filesystem::remove(dir + "IN.MBX");
                    File* mailbox = FileCreate(64 * 1024, true);
                    FileOpen(mailbox, kReadWriteCreate, dir + "IN.MBX");
                    // The length is passed as a signed 32-bit number, so the whole message must
                    // stay below 2 GB.
                    MessageDecoder decoder(mailbox, 0, static_cast<int32_t>(message.size()), false);
                    size_t pos = 0;
                    while (pos < message.size()) {
                      // Passes on one line at a time, in pieces of at most 2047 characters. The
                      // message has to end with a newline: when find returns npos, adding 1 wraps
                      // to 0 and the loop would not move forward.
                      size_t end = std::min(message.find('\n', pos) + 1, pos + 2047);
                      decoder.FeedLine(message.data() + pos, end - pos);
                      pos = end;
                    }
                    // The decoder finishes before the mailbox is flushed, closed and destroyed,
                    // and all of this is part of the measured time.
                    decoder.Finish();
                    FileFlush(mailbox);
                    FileClose(mailbox);
                    FileDestroy(mailbox);
                    return true;
                  }, {}, {}});

  const std::string htmlLetter = HtmlLetter();
  // One letter is too short to time on its own, so a run converts 1000, about 4.5 MB of HTML.
  constexpr int kHtmlLetters = 1000;
  const size_t htmlRow = rows.size();
  rows.push_back({"HTML letter (4.5 KB) to text, in this process", kHtmlLetters * htmlLetter.size(), [&] {
                    bool converted = true;
                    // The call stands on the left of && so that it is made even after a failure;
                    // the other way round, one failed letter would skip the rest and make the row
                    // look fast.
                    for (int i = 0; i < kHtmlLetters; ++i) converted = HtmlToText(htmlLetter, "").has_value() && converted;
                    return converted;
                  }, {}, {}});

  bool good = true;
  for (int round = 0; round < kRounds; ++round) {
    // The rows are the inner loop, so one row's runs are spread over the whole measurement instead
    // of following each other.
    for (Row& row : rows) {
      auto start = std::chrono::steady_clock::now();
      double cpuStart = CpuSeconds();
      if (!row.work()) {
        std::fprintf(stderr, "%s failed\n", row.what.c_str());
        // A failing row does not stop the run: its times are still recorded, so each list ends up
        // with kRounds values.
        good = false;
      }
      row.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      row.cpuSeconds.push_back(CpuSeconds() - cpuStart);
    }
  }
  // The decoders must agree with the input, or their figures mean nothing.
  std::string decoded;
  for (const char* name : {"base64.out", "binhex.out", "f.data", "coreutils.out", "openssl.out"}) {
    FILE* file = fopen((dir + name).c_str(), "rb");
    // A missing file is passed over, as f.data is when hexbin is not installed; a row that could
    // not create its file has already reported failure.
    if (!file) continue;
    // One byte more than expected, so that a file that is too long shows: it reads as data.size()
    // + 1 bytes and fails the length test, where an equal buffer would hide the surplus.
    decoded.assign(data.size() + 1, '\0');
    size_t got = fread(decoded.data(), 1, decoded.size(), file);
    fclose(file);
    if (got != data.size() || decoded.compare(0, got, data) != 0) {
      std::fprintf(stderr, "%s does not match the input\n", name);
      good = false;
    }
  }

  std::printf("input %zu MB of random bytes; medians of %d rounds, rows alternating\n", megabytes, kRounds);
  std::printf("%-48s %10s %10s  %s\n", "", "elapsed", "CPU", "(bytes; elapsed seconds: median, range)");
  for (const Row& row : rows) {
    // These are iterators into the elapsed times, hence the dereferences below; the range shows
    // how steady the rounds were.
    auto [low, high] = std::minmax_element(row.seconds.begin(), row.seconds.end());
    std::printf("%-48s %5.0f MB/s %5.0f MB/s  (%zu; %.3f s, %.3f-%.3f s)\n", row.what.c_str(), row.Rate(),
                row.CpuRate(), row.bytes, Row::Median(row.seconds), *low, *high);
  }
  // Compares rates and not times, so rows with inputs of different length can be set side by side.
  // Above 1 the first row is faster: 1500 MB/s against 500 prints 3.00x.
  auto ratio = [&](const char* what, const Row& ours, const Row& theirs) {
    std::printf("%-31s %.2fx elapsed, %.2fx CPU\n", what, ours.Rate() / theirs.Rate(), ours.CpuRate() / theirs.CpuRate());
  };
  ratio("base64 decode / coreutils:", rows[base64Row], rows[coreutilsRow]);
  ratio("base64 decode / openssl:", rows[base64Row], rows[opensslRow]);
  if (haveSharutils) ratio("uuencode to a file / sharutils:", rows[uuencodeFileRow], rows[sharutilsRow]);
  // Both texts carry the same data but differ in length, and each rate refers to its own text.
  ratio("BinHex decode / base64 decode:", rows[binHexRow], rows[base64Row]);
  if (haveHexbin) ratio("BinHex decode / hexbin:", rows[binHexRow], rows[hexbinRow]);
  else std::printf("hexbin not found (Debian package macutils): no comparison\n");
  // The median covers a run of 1000 letters, so a run of 0.050 s comes out as 0.050 ms per letter.
  std::printf("HTML letter of %zu bytes to text: %.3f ms per letter elapsed, %.3f ms CPU\n", htmlLetter.size(),
              Row::Median(rows[htmlRow].seconds) * 1000 / kHtmlLetters,
              Row::Median(rows[htmlRow].cpuSeconds) * 1000 / kHtmlLetters);
  // Deletes the inputs, the decoded files, the mailbox and the attachments, after failed rows too.
  std::filesystem::remove_all(dir);
  return good ? 0 : 1;
}
