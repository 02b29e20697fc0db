#pragma once
// The unique ids (UIDL) of the messages of one POP account that are already
// in the In mailbox, kept in the data directory so that a check stopped at
// any point (a crash, a kill, a dropped connection) never stores a message
// twice: the server only deletes at QUIT, so the mailbox may hold messages
// that the server still lists.
//
// The file is plain text: a header line, then one id per line. It is
// replaced whole through a temporary file that reaches the disk before the
// rename when ids are forgotten, so after a crash it is either the old list
// or the new one; an id stored during a check is appended and forced to the
// disk, so a check writes each id once instead of the whole list per
// message. A last line without its line end (a crash during an append)
// counts for nothing.
#include <set>
#include <string>
#include <vector>

class UidFile {
 public:
  // The file of `account` (user@host) in the data directory. Its name is a
  // fixed prefix and a digest of the account, so nothing in the account
  // text can steer the path.
  static std::string PathFor(const std::string& account);
  // A POP unique id as a server may send it: 1 to 70 printable characters
  // without spaces (anything else would break the line format).
  static bool IsValidUid(const std::string& uid);

  explicit UidFile(std::string path) : path_(std::move(path)) {}
  // Reads the file. False when it does not exist yet (the list is then
  // empty); a file that cannot be read or has a foreign header also counts
  // as absent. Invalid lines are dropped.
  bool Load();
  bool Contains(const std::string& uid) const { return uids_.count(uid) != 0; }
  void Add(const std::string& uid) { uids_.insert(uid); }
  // Forgets the ids that are not in `onServer`: those messages are gone.
  // True when something was forgotten.
  bool KeepOnly(const std::vector<std::string>& onServer);
  // Replaces the file with the list, forced to the disk. True on success;
  // false leaves the old file in place.
  bool Save();
  // Adds `uid` and appends it to the file, forced to the disk (the whole
  // file is saved instead when it does not exist yet or ends in a cut
  // line). True on success.
  bool Append(const std::string& uid);
  const std::string& path() const { return path_; }
  size_t size() const { return uids_.size(); }

 private:
  std::string path_;
  std::set<std::string> uids_;
  bool tornEnd_ = false;  // the file's last line has no line end
};
