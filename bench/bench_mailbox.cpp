/*
 * Supplies the storage benchmarks with repeatable mail and with small measuring helpers. The
 * mailbox generator seeds its own random sequence, draws headers and body words from the tables
 * below and writes one message after another to a file. The builder of fetched messages draws from
 * a generator that its caller passes in, so its attachments depend on the calls made before. The
 * helpers share no state: they take a median, time a shell command and pick figures out of strace
 * and /proc text.
 */
#include "bench/bench_mailbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/net/base64_text.h"

namespace {

// GenerateMailbox indexes these tables with literal moduli (10 names, 16 words, 6 zones, 12
// months), so a change in a table's length needs the same change there.
const char* kNames[] = {"Alice Smith", "Bob Jones", "Carol White", "Dan Brown", "Eve Black", "Frank Green",
                        "Grace Hopper", "Heidi Klum", "Ivan Petrov", "Judy Garland"};
const char* kWords[] = {"budget", "meeting", "report", "lunch", "release", "photos", "invoice", "trip",
                        "schedule", "review", "draft", "party", "server", "backup", "question", "update"};
const char* kZones[] = {"-0800", "+0100", "EST", "GMT", "+0530", "PDT"};
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Words of mail from abroad, in the three ways such mail is stored: an
// encoded-word subject over a Latin-1 body stored as its bytes (older
// versions), UTF-8 under a header naming Latin-1 (stored since), and KOI8-R.
struct ForeignForm {
  const char* subjectPrefix;
  const char* charset;
  const char* words[4];
};
// Literals are split after a hex escape where the next letter is itself a hex digit: without the
// split, "\xDF" followed by "e" would be read as one longer escape.
const ForeignForm kForeign[] = {
    {"=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?= ", "ISO-8859-1", {"Gr\xFC\xDF" "e", "sch\xF6n", "M\xFCller", "caf\xE9"}},
    {"", "ISO-8859-1", {"Gr\xC3\xBC\xC3\x9F" "e", "sch\xC3\xB6n", "M\xC3\xBCller", "caf\xC3\xA9"}},
    {"=?KOI8-R?B?8NLJ18XU?= ", "KOI8-R", {"\xF0\xD2\xC9\xD7\xC5\xD4", "\xCD\xC9\xD2", "\xC4\xCF\xCD", "\xD3\xC1\xC4"}},
};

}  // namespace

// Writes the mailbox; returns its size in bytes.
long GenerateMailbox(const std::string& path, int messages, int foreignEvery) {
  std::mt19937 random(42);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return -1;
  // The stream uses this buffer until it is closed, so the vector has to outlive the fclose at the
  // end; setvbuf must also come before the first write.
  std::vector<char> buffer(1 << 20);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  std::string body;
  long size = 0;
  for (int i = 0; i < messages; ++i) {
    int day = 1 + static_cast<int>(random() % 28), month = static_cast<int>(random() % 12);
    int hour = static_cast<int>(random() % 24), minute = static_cast<int>(random() % 60);
    const char* from = kNames[random() % 10];
    // The last message of each group of foreignEvery is foreign, and the forms take turns. With
    // foreignEvery 10, message 9 gets form 0, message 19 form 1, message 29 form 2 and message 39
    // form 0 again. The choice uses no random draw, so it does not shift the sequence for other
    // messages.
    const ForeignForm* foreign = foreignEvery > 0 && i % foreignEvery == foreignEvery - 1
                                     ? &kForeign[(i / foreignEvery) % std::size(kForeign)]
                                     : nullptr;
    std::string subject = std::string(random() % 3 == 0 ? "Re: " : "") + (foreign ? foreign->subjectPrefix : "") +
                          kWords[random() % 16] + " " + kWords[random() % 16] + " " + std::to_string(i % 1000);
    const std::string charset = foreign ? foreign->charset : "us-ascii";
    char head[2048];
    // snprintf returns the length the whole text needs, and that many bytes are then written from
    // head, so the header has to stay shorter than the array.
    int n = std::snprintf(
        head, sizeof head,
        "From ???@??? Tue %s %02d %02d:%02d:%02d 1996\r\n"
        "Received: from mail.example.org (mail.example.org [192.0.2.%d]) by mx.example.com "
        "(8.6.12/8.6.9) with ESMTP id AA%05d; Tue, %d %s 1996 %02d:%02d:00 -0800\r\n"
        "Received: from desk.example.org by mail.example.org (4.1/SMI-4.1) id AA%05d; %d %s 96 %02d:%02d GMT\r\n"
        "Message-Id: <%d.%d@desk.example.org>\r\n"
        "Date: Tue, %d %s 1996 %02d:%02d:%02d %s\r\n"
        "From: %s <user%d@example.org>\r\n"
        "To: Someone <someone@example.com>\r\n"
        "Subject: %s\r\n"
        "X-Priority: %d\r\n"
        "Mime-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=%s\r\n"
        "%s"
        "\r\n",
        kMonths[month], day, hour, minute, i % 60, i % 250, i % 100000, day, kMonths[month], hour, minute, i % 100000,
        day, kMonths[month], hour, minute, i, static_cast<int>(random() % 100000), day, kMonths[month], hour, minute,
        i % 60, kZones[random() % 6], from, i % 500, subject.c_str(), 1 + static_cast<int>(random() % 5),
        charset.c_str(), i % 7 == 0 ? "Status: RO\r\n" : "");
    std::fwrite(head, 1, static_cast<size_t>(n), out);
    size += n;
    body.clear();
    // 40 to 239 lines of 6 to 13 words: on average about 140 lines of some 70 bytes, which gives
    // the 10 KB or so per message.
    int lines = 40 + static_cast<int>(random() % 200);
    for (int l = 0; l < lines; ++l) {
      if (l % 37 == 36) {
        body += ">From the desk of the editor, this line only looks like a separator\r\n";
        continue;
      }
      int words = 6 + static_cast<int>(random() % 8);
      for (int w = 0; w < words; ++w) {
        // The same draws as plain mail, so both trees hold the same words.
        const char* word = kWords[random() % 16];
        body += foreign && w == 1 ? foreign->words[l % 4] : word;
        body += ' ';
      }
      body += "\r\n";
    }
    std::fwrite(body.data(), 1, body.size(), out);
    size += static_cast<long>(body.size());
  }
  std::fclose(out);
  return size;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; with an even count
// the upper middle value is returned, 3 for {1, 2, 3, 4}.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double TimeCommand(const std::string& command, std::string* output) {
  auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  char line[256] = {};
  // At most 255 characters are kept, with the newline if it fits. The output string stays as it
  // was when the command prints nothing.
  if (pipe && std::fgets(line, sizeof line, pipe) && output) *output = line;
  // pclose waits for the command to end, so the time covers its whole run and the start of the
  // shell, not just the wait for the first line.
  if (pipe) pclose(pipe);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string MakeFetchedMessage(int i, std::mt19937& random) {
  std::string text;
  for (int line = 0; line < 40; ++line) text += "Line " + std::to_string(line) + " of a message body of some length.\r\n";
  std::string m = "From: Sender " + std::to_string(i) + " <s" + std::to_string(i) +
                  "@example.org>\r\nTo: alice@example.org\r\nSubject: Message " + std::to_string(i) +
                  "\r\nMime-Version: 1.0\r\n";
  // Only odd messages draw from the generator, 48,000 times each; their attachment is 64,000
  // base64 characters before line ends. The boundary "--b" cannot occur inside it, as base64 has
  // no hyphen.
  if (i % 2) {
    std::string bytes(48000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    m += "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" + text +
         "--b\r\nContent-Type: application/octet-stream; name=\"file" + std::to_string(i) +
         ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Text(bytes) + "--b--\r\n";
  } else {
    m += "Content-Type: text/plain\r\n\r\n";
    while (m.size() < 10000) m += text;
  }
  return m;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::pair<long, long> StraceSyncCounts(const std::string& countsFile) {
  std::ifstream in(countsFile);
  if (!in) return {-1, -1};
  std::pair<long, long> counts{0, 0};
  // "% time seconds usecs/call calls [errors] syscall"
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> words = Words(line);
    // Only table rows begin with a digit, which passes over the heading and the dashed rules. The
    // errors column may be blank, so the name is taken from the end and the calls from the fourth
    // word: "60.00 0.001200 12 100 fsync" gives 100.
    if (words.size() < 5 || !isdigit(static_cast<unsigned char>(words[0][0]))) continue;
    if (words.back() == "fsync") counts.first = atol(words[3].c_str());
    if (words.back() == "fdatasync") counts.second = atol(words[3].c_str());
  }
  return counts;
}

double LoadAverage() {
  double load = -1;
  // The first number in this Linux file is the 1-minute average; without the file the result stays
  // -1.
  if (FILE* f = fopen("/proc/loadavg", "r")) {
    if (fscanf(f, "%lf", &load) != 1) load = -1;
    fclose(f);
  }
  return load;
}
