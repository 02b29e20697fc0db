/*
 * Checks renaming, moving, removing and listing of mailboxes and folders against the real files of
 * a small tree in a temporary directory. Each edit has to keep several things in step: the line in
 * the folder's description file, the mailbox file, its TOC file and, where the mailbox is loaded,
 * the Toc in memory. The fixture builds the tree, unloads the Tocs and counts tree-change notices,
 * and the tests then compare file bytes, alerts and that count. Tests that need a loaded mailbox
 * load it themselves, change a status and look whether the change survives the edit.
 */
#include "store/mailbox_tree_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "app/settings.h"
#include "resources/string_ids.h"
#include "store/store_hooks.h"
#include "store/toc.h"
#include "tests/store/store_fixture.h"

namespace {

// The lines of the three system mailboxes, which stand first in the root's description file. The
// removal tests put them before the lines they expect to remain.
constexpr char kSystemLines[] = "In,IN.MBX,S\r\nOut,OUT.MBX,S\r\nTrash,TRASH.MBX,S\r\n";

// A tree of the root with the mailboxes Alpha and Gamma and the folder Work,
// which holds the mailbox Projects and the folder Old with the mailbox
// Archive. Every mailbox has two messages and a written TOC.
class MailboxTreeEditTest : public StoreTest {
 protected:
  // The order matters: the folders and their empty description files exist before entries are
  // added to them, and the alerts, the counter and the handler come last, so that nothing done
  // while building the tree is counted.
  void SetUp() override {
    StoreTest::SetUp();
    RegisterSystemMailboxes();
    mkdir(PathOf("WORK.FOL").c_str(), 0755);
    mkdir(PathOf("WORK.FOL/OLD.FOL").c_str(), 0755);
    WriteFile("WORK.FOL/descmap.pcv", "");
    WriteFile("WORK.FOL/OLD.FOL/descmap.pcv", "");
    AddEntry(dir_, "Work", kEntryFolder, true, "WORK.FOL");
    AddMailbox("", "Alpha", "ALPHA.MBX");
    AddMailbox("", "Gamma", "GAMMA.MBX");
    AddMailbox("WORK.FOL/", "Projects", "PROJECTS.MBX");
    AddEntry(dir_ + "WORK.FOL/", "Old", kEntryFolder, true, "OLD.FOL");
    AddMailbox("WORK.FOL/OLD.FOL/", "Archive", "ARCHIVE.MBX");
    // AddMailbox has loaded each Toc. Unloading them makes a test start from the files alone.
    DestroyAllTocs();
    ui().alerts.clear();
    // FreshTree runs SetUp again on the same object, so the count of the case before would
    // otherwise carry over.
    treeChanges_ = 0;
    SetMailboxTreeChangedHandler([this] { ++treeChanges_; });
  }
  // The handler holds this, and a test's hooks hold references to its locals, which are gone once
  // the test body has returned. Both are dropped before the base class tears down the store.
  void TearDown() override {
    SetMailboxTreeChangedHandler({});
    StoreHooks() = StoreHookTable{};
    StoreTest::TearDown();
  }
  // The folder is relative to the data directory and ends in a slash, or is "" for the root.
  // FindMailbox loads the new mailbox and so gives it a TOC. A failing ASSERT here leaves only
  // this helper, not the test that called it.
  void AddMailbox(const std::string& folder, const std::string& name, const std::string& file) {
    WriteFile(folder + file, Message("a@example.org", name + " one") + Message("b@example.org", name + " two"));
    AddEntry(dir_ + folder, name, kEntryMailbox, true, file);
    ASSERT_NE(FindMailbox(dir_ + folder, name, false), nullptr);
  }
  // Each case of a table starts on the tree as SetUp makes it.
  void FreshTree() {
    // This comes on top of the SetUp and TearDown the test framework calls itself: a test with two
    // cases builds the tree three times.
    TearDown();
    SetUp();
  }
  bool Exists(const std::string& name) const {
    struct stat info;
    // lstat does not follow links, so a link counts as existing even when its target is gone.
    return lstat(PathOf(name).c_str(), &info) == 0;
  }
  // The TOC bytes with the 32-byte name field replaced: what a renamed
  // mailbox's TOC must hold.
  static std::string WithTocName(std::string toc, const std::string& name) {
    // The name is cut to one byte less than the field so that a zero byte always ends it. "Zulu
    // Co" takes 10 bytes and leaves 22 zeros. The field starts at byte 8, and the bytes around it
    // stay as they were.
    std::string field(kTocNameSize, '\0');
    field.replace(0, std::min(name.size(), size_t{kTocNameSize - 1}), name.substr(0, kTocNameSize - 1));
    toc.replace(8, kTocNameSize, field);
    return toc;
  }
  // Every file a test may look at, by name, with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    // A missing file has no entry in the map, so comparing two snapshots shows a deleted or a new
    // file as well as changed bytes. Names outside this list go unnoticed, and a test that adds
    // files must check them itself.
    std::map<std::string, std::string> files;
    for (const char* name : {"descmap.pcv", "ALPHA.MBX", "ALPHA.toc", "GAMMA.MBX", "GAMMA.toc",
                             "WORK.FOL/descmap.pcv", "WORK.FOL/PROJECTS.MBX", "WORK.FOL/PROJECTS.toc",
                             "WORK.FOL/OLD.FOL/descmap.pcv", "WORK.FOL/OLD.FOL/ARCHIVE.MBX",
                             "WORK.FOL/OLD.FOL/ARCHIVE.toc"})
      if (Exists(name)) files[name] = ReadFile(name);
    return files;
  }

  // Calls of the tree-changed handler since the last SetUp. One edit is expected to give one call,
  // a refused one none.
  int treeChanges_ = 0;
};

struct RenameCase {
  // Relative to the data directory, with a slash at the end; "" is the root.
  const char* folder;
  const char* oldName;
  const char* typed;
  // The typed name after cleaning. It must come back in the out parameter and stand in both the
  // description line and the TOC.
  const char* storedName;
  const char* description;  // the folder's description file afterwards
  const char* oldFile;      // gone afterwards, with its TOC for a mailbox
  const char* newFile;      // there afterwards
  bool mailbox;
};

// Cleaning trims the ends and turns a comma or an ampersand into a blank: in " Zulu, & Co " two of
// them and two blanks make the four blanks of "Zulu    Co". The file name leaves blanks out,
// giving ZuluCo. The renamed line also moves to its place by name, here behind Gamma but before
// the folder.
TEST_F(MailboxTreeEditTest, RenameGivesNewNamesToEntryFilesAndToc) {
  const RenameCase cases[] = {
      {"", "Alpha", " Zulu, & Co ", "Zulu    Co",
       "In,IN.MBX,S\r\nOut,OUT.MBX,S\r\nTrash,TRASH.MBX,S\r\nGamma,GAMMA.MBX,M\r\nZulu    Co,ZuluCo.MBX,M\r\n"
       "Work,WORK.FOL,F\r\n",
       "ALPHA.MBX", "ZuluCo.MBX", true},
      // A new file name that differs from the old one only in letter case is
      // taken: the counter goes over the end of the eight letters.
      {"WORK.FOL/", "Projects", "projects", "projects", "projects,project1.MBX,M\r\nOld,OLD.FOL,F\r\n",
       "WORK.FOL/PROJECTS.MBX", "WORK.FOL/project1.MBX", true},
      {"", "Work", "Jobs", "Jobs",
       "In,IN.MBX,S\r\nOut,OUT.MBX,S\r\nTrash,TRASH.MBX,S\r\nAlpha,ALPHA.MBX,M\r\nGamma,GAMMA.MBX,M\r\n"
       "Jobs,Jobs.FOL,F\r\n",
       "WORK.FOL", "Jobs.FOL", false},
  };
  for (const RenameCase& c : cases) {
    FreshTree();
    std::string oldFolder = std::string(c.folder);
    // Read before the rename, because the old files are gone afterwards and the bytes are needed
    // for the comparison.
    std::string oldToc = c.mailbox ? ReadFile(TocPathOf(c.oldFile)) : "";
    std::string oldMailbox = c.mailbox ? ReadFile(c.oldFile) : "";
    std::string stored;
    ASSERT_EQ(RenameTreeEntry(dir_ + c.folder, c.oldName, c.typed, stored), TreeEditResult::kDone) << c.typed;
    EXPECT_EQ(stored, c.storedName);
    EXPECT_EQ(ReadFile(oldFolder + "descmap.pcv"), c.description) << c.typed;
    EXPECT_FALSE(Exists(c.oldFile)) << c.typed;
    EXPECT_TRUE(Exists(c.newFile)) << c.typed;
    if (c.mailbox) {
      EXPECT_FALSE(Exists(TocPathOf(c.oldFile)));
      EXPECT_EQ(ReadFile(c.newFile), oldMailbox);
      // Nothing but the name field may differ from the old TOC.
      EXPECT_EQ(ReadFile(TocPathOf(c.newFile)), WithTocName(oldToc, c.storedName)) << c.typed;
    } else {
      // A folder keeps what it holds.
      EXPECT_EQ(ReadFile(std::string(c.newFile) + "/descmap.pcv"), "Projects,PROJECTS.MBX,M\r\nOld,OLD.FOL,F\r\n");
    }
    EXPECT_EQ(treeChanges_, 1);
    EXPECT_TRUE(ui().alerts.empty());
  }
}

struct RefusalCase {
  const char* typed;
  TreeEditResult result;
  int alertId;  // 0: no alert
};

// The name is cleaned before it is compared, so " Gamma , " collides with Gamma. Line breaks and
// tabs are refused with an alert, while a name with nothing left after cleaning ends quietly as
// kNothing.
TEST_F(MailboxTreeEditTest, RenameRefusalsChangeNothing) {
  const RefusalCase cases[] = {
      {"Gamma", TreeEditResult::kRefused, kTextTheMailboxFolderAlreadyExists},
      {"Work", TreeEditResult::kRefused, kTextTheMailboxFolderAlreadyExists},  // a folder's name counts too
      {" Gamma , ", TreeEditResult::kRefused, kTextTheMailboxFolderAlreadyExists},
      {"Two\r\nlines", TreeEditResult::kRefused, kTextMailboxNameUnusable},
      {"Tab\there", TreeEditResult::kRefused, kTextMailboxNameUnusable},
      {"   ", TreeEditResult::kNothing, 0},
      {", & ,", TreeEditResult::kNothing, 0},
  };
  // One snapshot serves all cases, since no refusal may change the tree for the next one.
  auto before = Snapshot();
  for (const RefusalCase& c : cases) {
    ui().alerts.clear();
    std::string stored;
    EXPECT_EQ(RenameTreeEntry(dir_, "Alpha", c.typed, stored), c.result) << c.typed;
    if (c.alertId == kTextTheMailboxFolderAlreadyExists) {
      ASSERT_EQ(ui().alerts.size(), 1u) << c.typed;
      // The name in stored is filled in on a refusal too, and the alert must quote that same text.
      EXPECT_EQ(ui().alerts[0].text, "The mailbox/folder '" + stored + "' already exists.");
    } else if (c.alertId) {
      ASSERT_EQ(ui().alerts.size(), 1u) << c.typed;
      EXPECT_EQ(ui().alerts[0].text, Text(c.alertId));
    } else {
      EXPECT_TRUE(ui().alerts.empty()) << c.typed;
    }
    EXPECT_EQ(Snapshot(), before) << c.typed;
  }
  EXPECT_EQ(treeChanges_, 0);
}

// A rename must keep the Toc object and its summaries, because windows and other callers hold
// pointers to them. The new status is not written before the rename, so it has to get into the
// renamed file from memory.
TEST_F(MailboxTreeEditTest, RenamedLoadedMailboxKeepsItsUnsavedSummaryChanges) {
  Toc* toc = FindMailbox(dir_, "Alpha", false);
  ASSERT_NE(toc, nullptr);
  Summary* first = toc->summaries[0];
  SetStatus(first, kStatusReplied);
  ASSERT_TRUE(toc->dirty);
  int renamed = 0;
  StoreHooks().mailboxRenamed = [&](Toc* which, const std::string& name) {
    EXPECT_EQ(which, toc);
    EXPECT_EQ(name, "Beta");
    ++renamed;
  };
  std::string stored;
  ASSERT_EQ(RenameTreeEntry(dir_, "Alpha", "Beta", stored), TreeEditResult::kDone);
  EXPECT_EQ(renamed, 1);
  // Looking up the new name finds the loaded object, not a second one read from the file.
  EXPECT_EQ(FindMailbox(dir_, "Beta", false), toc);
  EXPECT_EQ(toc->summaries[0], first);
  EXPECT_EQ(toc->tocPath, PathOf("Beta.toc"));
  EXPECT_EQ(toc->mailboxPath, PathOf("Beta.MBX"));
  EXPECT_STREQ(toc->name, "Beta");
  // The change is in the TOC file at the new place, read afresh.
  DestroyAllTocs();
  // The pointers toc and first are dead from here on; what follows is read from the file.
  Toc* again = FindMailbox(dir_, "Beta", false);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->summaries.size(), 2u);
  EXPECT_EQ(again->summaries[0]->status, kStatusReplied);
  EXPECT_TRUE(ui().alerts.empty());
}

// The loaded mailbox lies two levels below the renamed folder. Only the part of its paths that
// names the folder changes: WORK.FOL/OLD.FOL/ARCHIVE.toc becomes Jobs.FOL/OLD.FOL/ARCHIVE.toc.
TEST_F(MailboxTreeEditTest, LoadedMailboxesFollowTheirRenamedFolder) {
  Toc* archive = FindMailbox(dir_ + "WORK.FOL/OLD.FOL/", "Archive", false);
  ASSERT_NE(archive, nullptr);
  SetStatus(archive->summaries[1], kStatusForwarded);
  std::string stored;
  ASSERT_EQ(RenameTreeEntry(dir_, "Work", "Jobs", stored), TreeEditResult::kDone);
  EXPECT_EQ(archive->folder, PathOf("Jobs.FOL/OLD.FOL/"));
  EXPECT_EQ(archive->tocPath, PathOf("Jobs.FOL/OLD.FOL/ARCHIVE.toc"));
  EXPECT_EQ(archive->mailboxPath, PathOf("Jobs.FOL/OLD.FOL/ARCHIVE.MBX"));
  EXPECT_TRUE(archive->dirty);  // still to be written, now at its new place
  // The rename has moved the paths but left the status change in memory, so it is written here
  // before the Tocs are dropped.
  ASSERT_EQ(WriteToc(archive, false), 1);
  DestroyAllTocs();
  Toc* again = FindMailbox(dir_ + "Jobs.FOL/OLD.FOL/", "Archive", false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->summaries[1]->status, kStatusForwarded);
}

// The new file is named after the mailbox, not after the old file: ALPHA.MBX arrives as Alpha.MBX.
// The line goes to its place by name in the target, so Archive lands between Alpha and Gamma, and
// a folder that gives up its last entry keeps an empty description file.
TEST_F(MailboxTreeEditTest, MoveCarriesFilesAndLinesUnchanged) {
  struct MoveCase {
    const char* from;
    const char* name;
    const char* to;
    const char* fromDescription;
    const char* toDescription;
    const char* oldFile;
    const char* newFile;
  };
  const MoveCase cases[] = {
      {"", "Alpha", "WORK.FOL/",
       "In,IN.MBX,S\r\nOut,OUT.MBX,S\r\nTrash,TRASH.MBX,S\r\nGamma,GAMMA.MBX,M\r\nWork,WORK.FOL,F\r\n",
       "Alpha,Alpha.MBX,M\r\nProjects,PROJECTS.MBX,M\r\nOld,OLD.FOL,F\r\n", "ALPHA.MBX", "WORK.FOL/Alpha.MBX"},
      {"WORK.FOL/OLD.FOL/", "Archive", "", "",
       "In,IN.MBX,S\r\nOut,OUT.MBX,S\r\nTrash,TRASH.MBX,S\r\nAlpha,ALPHA.MBX,M\r\nArchive,Archive.MBX,M\r\n"
       "Gamma,GAMMA.MBX,M\r\nWork,WORK.FOL,F\r\n",
       "WORK.FOL/OLD.FOL/ARCHIVE.MBX", "Archive.MBX"},
  };
  for (const MoveCase& c : cases) {
    FreshTree();
    std::string mailbox = ReadFile(c.oldFile), toc = ReadFile(TocPathOf(c.oldFile));
    ASSERT_EQ(MoveMailbox(dir_ + c.from, c.name, dir_ + c.to), 1) << c.name;
    EXPECT_EQ(ReadFile(std::string(c.from) + "descmap.pcv"), c.fromDescription) << c.name;
    EXPECT_EQ(ReadFile(std::string(c.to) + "descmap.pcv"), c.toDescription) << c.name;
    EXPECT_FALSE(Exists(c.oldFile));
    EXPECT_FALSE(Exists(TocPathOf(c.oldFile)));
    EXPECT_EQ(ReadFile(c.newFile), mailbox);
    // The mailbox keeps its name, so the TOC stays the same to the byte, name field included.
    EXPECT_EQ(ReadFile(TocPathOf(c.newFile)), toc);
    EXPECT_EQ(treeChanges_, 1);
    EXPECT_TRUE(ui().alerts.empty());
  }
}

// Unlike the rename of a folder, a move writes the unsaved changes itself.
TEST_F(MailboxTreeEditTest, MoveOfAnOpenMailboxTakesItsTocAlong) {
  Toc* toc = FindMailbox(dir_, "Gamma", false);
  SetStatus(toc->summaries[0], kStatusRead);
  Toc* gone = nullptr;
  StoreHooks().mailboxGone = [&](Toc* which) { gone = which; };
  ASSERT_EQ(MoveMailbox(dir_, "Gamma", dir_ + "WORK.FOL/"), 1);
  // The hook reports the mailbox as gone from its old place although the Toc lives on, as the
  // checks of its new paths show.
  EXPECT_EQ(gone, toc);
  EXPECT_EQ(toc->folder, PathOf("WORK.FOL/"));
  EXPECT_EQ(toc->mailboxPath, PathOf("WORK.FOL/Gamma.MBX"));
  EXPECT_FALSE(toc->dirty);  // written at its new place
  DestroyAllTocs();
  Toc* again = FindMailbox(dir_ + "WORK.FOL/", "Gamma", false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->summaries[0]->status, kStatusRead);
}

TEST_F(MailboxTreeEditTest, MoveOntoATakenNameIsRefused) {
  AddMailbox("WORK.FOL/", "Alpha", "ALPHA.MBX");
  // Puts things back to the state SetUp leaves, as AddMailbox has loaded a Toc again.
  DestroyAllTocs();
  ui().alerts.clear();
  treeChanges_ = 0;
  auto before = Snapshot();
  // Snapshot does not list this file, so it is compared separately.
  std::string workAlpha = ReadFile("WORK.FOL/ALPHA.MBX");
  EXPECT_EQ(MoveMailbox(dir_, "Alpha", dir_ + "WORK.FOL/"), 0);
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "The mailbox/folder 'Alpha' already exists.");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(ReadFile("WORK.FOL/ALPHA.MBX"), workAlpha);
  EXPECT_EQ(treeChanges_, 0);
}

TEST_F(MailboxTreeEditTest, EmptinessOfMailboxesAndFolders) {
  WriteFile("EMPTY.MBX", "");
  AddEntry(dir_, "Empty", kEntryMailbox, true, "EMPTY.MBX");
  struct EmptyCase {
    const char* folder;
    DescriptionEntry entry;
    bool empty;
  };
  const EmptyCase cases[] = {
      {"", {"Empty", "EMPTY.MBX", kEntryMailbox}, true},
      {"", {"Alpha", "ALPHA.MBX", kEntryMailbox}, false},
      {"WORK.FOL/", {"Old", "OLD.FOL", kEntryFolder}, false},
      {"", {"Work", "WORK.FOL", kEntryFolder}, false},
  };
  for (const EmptyCase& c : cases) {
    // Set anew for each case, so that a true from the one before cannot hide a failure.
    bool found = false;
    EXPECT_EQ(TreeEntryIsEmpty(dir_ + c.folder, c.entry, found), c.empty) << c.entry.name;
    EXPECT_TRUE(found);
  }
  // A folder whose description file is empty holds nothing.
  mkdir(PathOf("NEW.FOL").c_str(), 0755);
  WriteFile("NEW.FOL/descmap.pcv", "");
  bool found = false;
  EXPECT_TRUE(TreeEntryIsEmpty(dir_, {"New", "NEW.FOL", kEntryFolder}, found));
  // Without a description file it does not count as empty.
  unlink(PathOf("NEW.FOL/descmap.pcv").c_str());
  EXPECT_FALSE(TreeEntryIsEmpty(dir_, {"New", "NEW.FOL", kEntryFolder}, found));
}

// The unsaved status must not bring the files back: the Toc is dropped without being written to
// its old paths.
TEST_F(MailboxTreeEditTest, RemovingAMailboxDeletesItsFilesAndLine) {
  Toc* toc = FindMailbox(dir_, "Alpha", false);
  SetStatus(toc->summaries[0], kStatusRead);  // unsaved: never written anywhere
  Toc* gone = nullptr;
  StoreHooks().mailboxGone = [&](Toc* which) { gone = which; };
  // The switch is given a known value because it must read the same after the removal.
  SetSettingNumber(kSwitchMailboxSuperclose, 0);
  ASSERT_EQ(RemoveTreeEntry(dir_, {"Alpha", "ALPHA.MBX", kEntryMailbox}), 1);
  // Only the pointer values are compared. The Toc is no longer loaded, so toc must not be followed
  // here.
  EXPECT_EQ(gone, toc);
  EXPECT_EQ(FindLoadedToc(PathOf("ALPHA.toc")), nullptr);
  EXPECT_FALSE(Exists("ALPHA.MBX"));
  EXPECT_FALSE(Exists("ALPHA.toc"));
  EXPECT_EQ(ReadFile("descmap.pcv"),
            std::string(kSystemLines) + "Gamma,GAMMA.MBX,M\r\nWork,WORK.FOL,F\r\n");
  EXPECT_EQ(GetSettingNumber(kSwitchMailboxSuperclose), 0);
  EXPECT_EQ(treeChanges_, 1);
}

// Removal goes down through description lines, so it must delete only what a line names and what
// really lies inside the folder. The lines added here test both limits.
TEST_F(MailboxTreeEditTest, RemovingAFolderRemovesOnlyWhatItHolds) {
  // Lines that lead out of the folder, a folder that is a link to another
  // directory, and a file no line names.
  mkdir(PathOf("ELSEWHERE").c_str(), 0755);
  WriteFile("ELSEWHERE/KEEP.MBX", "kept");
  WriteFile("ELSEWHERE/descmap.pcv", "Keep,KEEP.MBX,M\r\n");
  ASSERT_EQ(symlink(PathOf("ELSEWHERE").c_str(), PathOf("WORK.FOL/LINK.FOL").c_str()), 0);
  // Seen from WORK.FOL/OLD.FOL, "../../GAMMA.MBX" is the root's Gamma, ".." is WORK.FOL itself and
  // "../LINK.FOL" is the link to ELSEWHERE.
  WriteFile("WORK.FOL/OLD.FOL/descmap.pcv", ReadFile("WORK.FOL/OLD.FOL/descmap.pcv") +
                                                "Evil,../../GAMMA.MBX,M\r\nUp,..,F\r\nLink,../LINK.FOL,F\r\n");
  AddEntry(dir_ + "WORK.FOL/", "Link", kEntryFolder, true, "LINK.FOL");
  WriteFile("WORK.FOL/NOTES.TXT", "notes");
  auto gamma = ReadFile("GAMMA.MBX"), gammaToc = ReadFile("GAMMA.toc"), alpha = ReadFile("ALPHA.MBX");
  // Loaded so that the removal also has to unload a Toc two levels down.
  Toc* archive = FindMailbox(dir_ + "WORK.FOL/OLD.FOL/", "Archive", false);
  ASSERT_NE(archive, nullptr);

  // The result is 1 although WORK.FOL itself stays on the disk, holding NOTES.TXT.
  ASSERT_EQ(RemoveTreeEntry(dir_, {"Work", "WORK.FOL", kEntryFolder}), 1);
  EXPECT_EQ(FindLoadedToc(PathOf("WORK.FOL/OLD.FOL/ARCHIVE.toc")), nullptr);
  EXPECT_EQ(ReadFile("descmap.pcv"),
            std::string(kSystemLines) + "Alpha,ALPHA.MBX,M\r\nGamma,GAMMA.MBX,M\r\n");
  EXPECT_FALSE(Exists("WORK.FOL/OLD.FOL"));
  EXPECT_FALSE(Exists("WORK.FOL/PROJECTS.MBX"));
  EXPECT_FALSE(Exists("WORK.FOL/PROJECTS.toc"));
  EXPECT_FALSE(Exists("WORK.FOL/descmap.pcv"));
  // What lies outside, or is not the folder's mail, stays.
  EXPECT_EQ(ReadFile("GAMMA.MBX"), gamma);
  EXPECT_EQ(ReadFile("GAMMA.toc"), gammaToc);
  EXPECT_EQ(ReadFile("ALPHA.MBX"), alpha);
  EXPECT_EQ(ReadFile("ELSEWHERE/KEEP.MBX"), "kept");
  EXPECT_EQ(ReadFile("ELSEWHERE/descmap.pcv"), "Keep,KEEP.MBX,M\r\n");
  EXPECT_EQ(ReadFile("WORK.FOL/NOTES.TXT"), "notes");
  EXPECT_TRUE(ui().alerts.empty());
}

// The root's description file has six lines, but the listing leaves out the three system
// mailboxes. A folder that does not exist gives an empty list, not an error.
TEST_F(MailboxTreeEditTest, ListingShowsMailboxesAndFoldersInFileOrder) {
  auto root = ListFolder(dir_);
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root[0].name, "Alpha");
  EXPECT_EQ(root[1].name, "Gamma");
  EXPECT_EQ(root[2].name, "Work");
  EXPECT_EQ(root[2].type, kEntryFolder);
  EXPECT_TRUE(ListFolder(dir_ + "MISSING.FOL/").empty());
  EXPECT_EQ(ParentFolder(dir_ + "WORK.FOL/OLD.FOL/"), dir_ + "WORK.FOL/");
  // Letter case does not count in the lookup, and the result has the spelling of the entry.
  EXPECT_EQ(SubFolderPath(dir_, "work.fol"), dir_ + "WORK.FOL/");
  EXPECT_EQ(FolderDisplayName(dir_ + "WORK.FOL/OLD.FOL/"), "Old");
  // The root shows as "Mail"; the folders below it show by their entry names, not their file
  // names.
  EXPECT_EQ(FolderPathName(dir_), "Mail");
  EXPECT_EQ(FolderPathName(dir_ + "WORK.FOL/"), "Mail / Work");
  EXPECT_EQ(FolderPathName(dir_ + "WORK.FOL/OLD.FOL/"), "Mail / Work / Old");
  EXPECT_TRUE(FolderIsWithin(dir_ + "WORK.FOL/OLD.FOL/", dir_ + "WORK.FOL/"));
  // The names share the beginning WORK.FOL, so a comparison that ignored the slash would get this
  // wrong.
  EXPECT_FALSE(FolderIsWithin(dir_ + "WORK.FOLDER/", dir_ + "WORK.FOL/"));
}

TEST_F(MailboxTreeEditTest, LongNamesAreCutBetweenCharacters) {
  std::string typed;
  for (int i = 0; i < 40; ++i) typed += "\xC3\xA9";  // 40 x "é": 80 bytes
  std::string name = CleanMailboxName(typed);
  // 62 bytes are 31 whole characters of two bytes. A cut at 63 would leave half of the next one.
  EXPECT_EQ(name.size(), 62u);
  EXPECT_EQ(name, typed.substr(0, 62));
}

}  // namespace
