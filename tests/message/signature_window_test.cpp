// The signature windows: loading, editing, saving and re-opening.
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTest>

#include <sys/stat.h>

#include "app/open_windows.h"
#include "app/settings.h"
#include "message/signature_window.h"
#include "resources/string_ids.h"
#include "tests/message/windows_fixture.h"

namespace {

// Adds opening and typing to the WindowsTest fixture, whose TearDown discards and closes whatever
// a test leaves open.
class SignatureWindowTest : public WindowsTest {
 protected:
  // Number 1 stands for signatur.pcv and 2 for signatur.alt. Pump runs the event loop, so the
  // window has handled its queued events before a test looks at it.
  SignatureWindow* Open(int number = 1, int state = 0) {
    SignatureWindow* window = OpenSignatureWindow(number, state);
    Pump();
    return window;
  }
  // Goes through key events, so the field's own limit and change tracking apply as they do for a
  // user. The cursor is moved to the end first because the expected files have the typed text
  // last.
  void Type(SignatureWindow* window, const char* text) {
    window->Text()->setFocus();
    window->Text()->moveCursor(QTextCursor::End);
    QTest::keyClicks(window->Text(), text);
  }
};

TEST_F(SignatureWindowTest, MissingFileIsCreatedEmptyAndTheMenuReachesIt) {
  ASSERT_TRUE(ChooseCommand(Command::Signature));
  Pump();
  SignatureWindow* window = FindSignatureWindow(1);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Signature");
  EXPECT_EQ(window->Kind(), 7);
  EXPECT_EQ(window->Text()->toPlainText(), "");
  EXPECT_EQ(ReadFile("signatur.pcv"), "");
  EXPECT_FALSE(window->IsChanged());
  // Choosing it again while minimised restores the same window.
  SubOf(window)->showMinimized();
  Pump();
  ASSERT_TRUE(ChooseCommand(Command::Signature));
  Pump();
  EXPECT_EQ(ChildWindows().size(), 1u);
  EXPECT_FALSE(SubOf(window)->isMinimized());
  // Closing an untouched window asks nothing.
  ASSERT_TRUE(CloseChild(window));
  Pump();
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_EQ(FindSignatureWindow(1), nullptr);
}

TEST_F(SignatureWindowTest, CloseAsksAndEachAnswerDoesItsPart) {
  WriteFile("signatur.pcv", "-- \r\nAnn\r\n");
  // The order matters: Cancel and Discard leave the file as it was, so the next case can expect
  // the same text, while Save alters it and has to come last.
  struct Case {
    int answer;  // 1 Cancel, 2 Discard, 3 Save
    bool staysOpen;
    const char* file;
  } cases[] = {
      {1, true, "-- \r\nAnn\r\n"},
      {2, false, "-- \r\nAnn\r\n"},
      {3, false, "-- \r\nAnn\r\nx"},
  };
  for (const auto& c : cases) {
    SignatureWindow* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Text()->toPlainText(), "-- \nAnn\n");
    Type(window, "x");
    EXPECT_TRUE(window->IsChanged());
    // Emptied so that the count of one below belongs to this close alone; the answer is set before
    // the close because the question is asked within it.
    ui().alerts.clear();
    ui().answers = {c.answer};
    EXPECT_EQ(CloseChild(window), !c.staysOpen) << c.answer;
    Pump();
    ASSERT_EQ(ui().alerts.size(), 1u);
    EXPECT_EQ(ui().alerts[0].text, "Save changes to 'Signature'?");
    EXPECT_EQ(ReadFile("signatur.pcv"), c.file) << c.answer;
    EXPECT_EQ(FindSignatureWindow(1) != nullptr, c.staysOpen) << c.answer;
    // After Cancel the field still holds the x. Putting the old text back and saving it gives the
    // file its first contents again and lets the window close, so the Discard case starts from the
    // same point.
    if (c.staysOpen) {
      window->Text()->setPlainText("-- \nAnn\n");
      ASSERT_EQ(window->Save(), 1);
      ASSERT_TRUE(CloseChild(window));
      Pump();
    }
  }
}

TEST_F(SignatureWindowTest, FileSaveClearsTheChangeAndLongFilesAreCut) {
  WriteFile("signatur.alt", std::string(5000, 's'));
  SignatureWindow* window = Open(2);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Alternate Signature");
  // Loading cuts the 5000 bytes to 4096; the save below writes that shorter text, so the last 904
  // bytes are gone from the file.
  EXPECT_EQ(window->Text()->toPlainText().size(), 4096);
  // The field takes nothing beyond 4096 characters.
  Type(window, "more");
  EXPECT_EQ(window->Text()->toPlainText().size(), 4096);
  EXPECT_TRUE(window->IsChanged());
  ASSERT_TRUE(ChooseCommand(Command::Save));
  EXPECT_FALSE(window->IsChanged());
  EXPECT_EQ(ReadFile("signatur.alt"), std::string(4096, 's'));
  ui().alerts.clear();
  ASSERT_TRUE(CloseChild(window));
  EXPECT_TRUE(ui().alerts.empty());
}

// A file keeps its character set and line ends through an edit and a save,
// and the limit counts the bytes as they are written.
TEST_F(SignatureWindowTest, AFileIsWrittenBackInItsOwnCharacterSetAndLineEnds) {
  auto lines = [](const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
  };
  // Both texts run past 4096 bytes, and the cut falls inside a line: 372 lines of 11 bytes make
  // 4092, so the CR LF file ends in "1234"; 409 lines of 10 make 4090, so the LF file ends in
  // "123456". Counting the field's characters would give another result for the first, since a CR
  // LF is one character there.
  const std::string crlf = lines("123456789\r\n", 455);  // 5005 bytes
  const std::string lf = lines("123456789\n", 500);      // 5000 bytes
  struct Case {
    const char* name;
    std::string file;
    QString typed;  // at the end
    std::string saved;
  } cases[] = {
      {"Windows-1252, CR LF", "J\xFCrgen M\xFCller\r\nStra\xDF" "e 1\r\n", "x",
       "J\xFCrgen M\xFCller\r\nStra\xDF" "e 1\r\nx"},
      {"Windows-1252, LF", "J\xFCrgen\nStra\xDF" "e\n", QStringLiteral("\u20AC"), "J\xFCrgen\nStra\xDF" "e\n\x80"},
      // A character Windows-1252 has no byte for: the whole file turns UTF-8.
      {"Windows-1252 and a character beyond it", "J\xFCrgen\r\n", QStringLiteral("\u0142"),
       "J\xC3\xBCrgen\r\n\xC5\x82"},
      {"UTF-8", "J\xC3\xBCrgen\nStra\xC3\x9F" "e", "x", "J\xC3\xBCrgen\nStra\xC3\x9F" "ex"},
      {"no line end yet", "Ann", "\nLee", "Ann\r\nLee"},
      // Full files take nothing more and come back at the limit.
      {"5005 bytes, CR LF", crlf, "x", crlf.substr(0, 4096)},
      {"5000 bytes, LF", lf, "x", lf.substr(0, 4096)},
      // The limit falls inside a character, which goes whole; one byte is free.
      {"UTF-8 cut at the limit", std::string(4095, 'a') + "\xC3\xA9" + "bbb", "xy", std::string(4095, 'a') + "x"},
      {"CR LF cut at the limit", std::string(4095, 'a') + "\r\nbbb", "x", std::string(4095, 'a') + "x"},
      // Windows-1252 letters at the limit look like the middle of a UTF-8
      // character; the text before them is plain ASCII.
      {"Windows-1252 letters at the limit", std::string(4090, 'a') + "\xA9\xA9\xA9\xA9\xA9\xA9\xA9\xA9", "x",
       std::string(4090, 'a') + "\xA9\xA9\xA9\xA9\xA9\xA9"},
  };
  // In the cases cut at 4095 the free room decides: a two-byte character would make 4097, so it is
  // dropped, x takes the last byte and the y of "xy" is refused.
  for (const Case& c : cases) {
    WriteFile("signatur.pcv", c.file);
    SignatureWindow* window = Open();
    ASSERT_NE(window, nullptr) << c.name;
    window->Text()->moveCursor(QTextCursor::End);
    // This insertion bypasses the keyboard, so the limit has to hold for inserted text as well as
    // for typed keys.
    window->Text()->insertPlainText(c.typed);
    ASSERT_TRUE(window->IsChanged()) << c.name;
    ASSERT_EQ(window->Save(), 1) << c.name;
    EXPECT_EQ(ReadFile("signatur.pcv"), c.saved) << c.name;
    ASSERT_TRUE(CloseChild(window)) << c.name;
    Pump();
  }
}

TEST_F(SignatureWindowTest, AFailedSaveKeepsTheOldFileAndTheChange) {
  WriteFile("signatur.pcv", "old\r\n");
  SignatureWindow* window = Open();
  ASSERT_NE(window, nullptr);
  Type(window, "new");
  // A directory where the temporary file would go: the write cannot start.
  ASSERT_EQ(mkdir(PathOf("signatur.$$$").c_str(), 0700), 0);
  EXPECT_EQ(window->Save(), -1);
  EXPECT_TRUE(window->IsChanged());
  // The new text goes to signatur.$$$ first, so a write that cannot start there leaves the
  // signature file alone.
  EXPECT_EQ(ReadFile("signatur.pcv"), "old\r\n");
  ASSERT_FALSE(ui().alerts.empty());
  rmdir(PathOf("signatur.$$$").c_str());
  // With the directory gone the same window can try again: its text and its changed state outlived
  // the failure.
  EXPECT_EQ(window->Save(), 1);
  EXPECT_EQ(ReadFile("signatur.pcv"), "old\r\nnew");
}

TEST_F(SignatureWindowTest, PositionAndOpenWindowsRecord) {
  SignatureWindow* window = Open();
  ASSERT_NE(window, nullptr);
  SubOf(window)->setGeometry(30, 40, 300, 200);
  Pump();
  ASSERT_TRUE(CloseChild(window));
  Pump();
  int left = 0, top = 0, right = 0, bottom = 0;
  GetSettingRect(kSettingSignatureWindowPosition, left, top, right, bottom);
  // The setting holds corners, and QRect counts the right and bottom ones as inside: 30 + 300 - 1
  // gives 329 and 40 + 200 - 1 gives 239.
  EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(30, 40, 300, 200));
  window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SubOf(window)->geometry(), QRect(30, 40, 300, 200));
  ASSERT_TRUE(CloseChild(window));
  Pump();

  // Kind 7, number 2, minimised.
  OpenWindowRecord record;
  ASSERT_TRUE(ParseOpenWindowRecord("7,128,2", record));
  WriteOpenWindowRecords({record});
  RestoreOpenWindows();
  Pump();
  SignatureWindow* alternate = FindSignatureWindow(2);
  ASSERT_NE(alternate, nullptr);
  EXPECT_TRUE(SubOf(alternate)->isMinimized());
  EXPECT_EQ(alternate->Path(), PathOf("signatur.alt"));
  OpenWindowRecord described;
  ASSERT_TRUE(alternate->DescribeOpenWindow(described));
  EXPECT_EQ(described.kind, 7);
  EXPECT_EQ(described.signature, 2);
}

}  // namespace
