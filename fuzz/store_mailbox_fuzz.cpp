// The mailbox parser on arbitrary mailbox files: every byte of the file must
// belong to exactly one message, in order, whatever the lines look like.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/files.h"
#include "store/message_parser.h"
#include "store/summary.h"
#include "store/toc.h"
#include "fuzz/fuzz_store_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = FuzzStoreDirectory() + "F.MBX";
  FuzzWriteFile(path, data, size);
  for (int bufferSize : {64, 1 << 16}) {
    for (short kind : {kMailboxUser, kMailboxOut}) {
      Toc toc;
      toc.kind = kind;
      FileHolder file(FileCreate(4096, false));
      if (FileOpen(file, kReadOnly, path) < 0) __builtin_trap();
      ParseState state;
      state.bufferSize = bufferSize;
      ResetParseState(state);
      int64_t at = 0;
      while (true) {
        Summary summary;
        summary.toc = &toc;
        int result = ParseNextMessage(&summary, file, state);
        if (result != 1) break;
        if (summary.offset != at || summary.length <= 0) __builtin_trap();
        at += summary.length;
        SummaryTitle(&summary);
      }
      if (at != static_cast<int64_t>(size)) __builtin_trap();
    }
  }
  return 0;
}
