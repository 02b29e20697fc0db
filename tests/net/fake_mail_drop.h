#pragma once
// A mail drop for protocol tests: the program's own mailbox layout with a
// writer that stores every line as it comes (no decoding, no table of
// contents), recording what the POP3 client asked of it, so the tests look
// at the protocol and the mailbox file alone.
#include <string>
#include <vector>

#include "app/files.h"
#include "net/pop_mail_drop.h"

// What the drops of one test saw (a check destroys its drop when it ends).
struct DropRecord {
  struct Added {
    int32_t start;
    int parts;
    bool attachment;
  };
  std::vector<Added> added;
  std::vector<bool> noDecodeFlags;  // per writer made
  int syncs = 0;
  std::vector<int64_t> cutBacks;  // the sizes CutBackTo was asked for
  int shownNewMail = 0;
  int closes = 0;
  int closesAfterToldFailure = 0;
  // Conversion errors the next writers report (front first), to drive the refetch.
  std::vector<int> conversionErrors;
  bool failSync = false;
};

class FakeMailDrop : public PopMailDrop {
 public:
  FakeMailDrop(std::string path, DropRecord& record) : path_(std::move(path)), r_(record) {}
  ~FakeMailDrop() override { Close(false); }

  int Open() override;
  std::unique_ptr<PopIncomingMessage> BeginMessage(int32_t listedSize, bool noDecode) override;
  int Sync() override;
  int64_t Size() override;
  int CutBackTo(int64_t size) override;
  void Close(bool afterToldFailure) override;
  void ShowNewMail() override { ++r_.shownNewMail; }

 private:
  std::string path_;
  DropRecord& r_;
  File* file_ = nullptr;
};
