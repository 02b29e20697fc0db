// The TOC reader on arbitrary TOC files beside a small mailbox: whatever it
// accepts (read, or rebuilt after the damaged question, or built when the
// TOC is missing) lies inside the mailbox file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/user_interface.h"
#include "store/description.h"
#include "store/toc.h"
#include "fuzz/fuzz_store_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string mailbox =
      "From ???@??? Tue Mar 15 10:05:02 1994\r\nFrom: a@b\r\nSubject: one\r\n\r\nbody\r\n"
      "From ???@??? Tue Mar 15 10:06:02 1994\r\nSubject: two\r\n\r\n";
  static RecordingUserInterface* ui = [] {
    auto* recording = new RecordingUserInterface;
    SetUserInterface(recording);
    return recording;
  }();
  const std::string& dir = FuzzStoreDirectory();
  static bool registered = [&] {
    FuzzWriteFile(dir + "F.MBX", reinterpret_cast<const uint8_t*>(mailbox.data()), mailbox.size());
    // A folder has no description file until it is first looked at; adding
    // an entry to none does nothing.
    RebuildDescription(dir);
    AddEntry(dir, "Fuzz", kEntryMailbox, true, "F.MBX");
    // Without the entry every input would stop before the TOC is read.
    if (LookupFileName(dir, "Fuzz").empty()) __builtin_trap();
    return true;
  }();
  (void)registered;
  FuzzSetTimes(dir + "F.MBX", 1000);
  FuzzSetTimes(dir + "F.toc", size % 2 ? 2000 : 500);  // sometimes the mailbox looks newer
  for (int answer : {1, 2, 3}) {
    ui->ClearRecords();
    ui->answers = {answer, answer, 1};
    // An empty input stands for a mailbox without its TOC file.
    if (size == 0)
      unlink((dir + "F.toc").c_str());
    else
      FuzzWriteFile(dir + "F.toc", data, size);
    Toc* toc = FindMailbox(dir, "Fuzz", false);
    if (toc) {
      for (const Summary* s : toc->summaries)
        if (s->offset < 0 || s->length <= 0 || static_cast<size_t>(s->offset) + static_cast<size_t>(s->length) >
                                                     mailbox.size())
          __builtin_trap();
      DestroyToc(toc);
    }
  }
  return 0;
}
