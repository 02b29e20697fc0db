// The nickname files on arbitrary contents: NNDBASE.TXT, NNDBASE.TOC and
// RCPDBASE.TXT (three pieces of the input, see fuzz_input.h). Loading the
// index, reading every nickname's texts and the recipient list never fails
// or overruns; every text read lies inside NNDBASE.TXT.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/settings.h"
#include "app/user_interface.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_store_support.h"
#include "nickname/nickname_database.h"
#include "nickname/recipient_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RecordingUserInterface* ui = [] {
    auto* recording = new RecordingUserInterface;
    SetUserInterface(recording);
    return recording;
  }();
  const std::string& dir = FuzzStoreDirectory();
  std::vector<std::string_view> files = SplitFuzzInput(data, size, 3);
  const char* names[] = {"NNDBASE.TXT", "NNDBASE.TOC", "RCPDBASE.TXT"};
  for (int i = 0; i < 3; ++i)
    FuzzWriteFile(dir + names[i], reinterpret_cast<const uint8_t*>(files[i].data()), files[i].size());
  ui->ClearRecords();
  FreeNicknames();
  ForgetNicknames();
  if (LoadNicknameIndex() == 1) {
    for (size_t i = 0; i < Nicknames().size(); ++i) {
      Nickname& nickname = *Nicknames()[i];
      // A section the read accepts lies inside the text file (the read then
      // records the texts' lengths as it stores them).
      const int64_t offset = nickname.addressOffset, length = nickname.addressLength;
      if (ReadNicknameText(nickname) != 1) break;  // the index was rebuilt: the list is replaced
      if (offset >= 0 && length > 0 && static_cast<uint64_t>(offset + length) > files[0].size()) __builtin_trap();
    }
  }
  LoadRecipientList();
  FreeNicknames();
  return 0;
}
