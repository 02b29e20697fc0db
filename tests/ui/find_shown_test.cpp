// Find over mail in other character sets, in the window: every word the
// message window shows is found, whether the message went through the
// decoder of a mail check or was stored the way older versions stored it
// (the bytes of its charset) or the way they are stored now (UTF-8 under a
// header still naming the charset), and the window selects exactly the word.
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/settings.h"
#include "message/message_window.h"
#include "resources/string_ids.h"
#include "tests/message/fetch_into_in.h"
#include "tests/message/windows_fixture.h"
#include "ui/find_search.h"
#include "ui/find_window.h"
#include "ui/register_windows.h"

namespace {

std::string Raw(const std::string& header, const std::string& body) {
  return "From: s@example.org\r\nMIME-Version: 1.0\r\n" + header + "\r\n\r\n" + body;
}

class FindShownTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    RegisterUiWindows();
  }
  void CloseMessageWindows() {
    for (MessageWindow* window : MessageWindows()) CloseChild(window);
    Pump();
  }
  // Next for `text` from a fresh start: the selected text of the hit's
  // window, or "<none>".
  QString SelectedAfterNext(const QString& text, bool matchCase, bool summariesOnly = false) {
    CloseMessageWindows();
    if (!ChooseCommand(Command::Find)) return "<no window>";
    FindWindow* find = TheFindWindow();
    find->MatchCaseBox()->setChecked(matchCase);
    find->SummariesOnlyBox()->setChecked(summariesOnly);
    find->SearchField()->setText(QString());
    find->SearchField()->setText(text);
    ProgramFindSearch().RequestReset();
    find->Button(2)->click();  // Next
    Pump();
    std::vector<MessageWindow*> windows = MessageWindows();
    if (windows.empty()) return "<none>";
    if (summariesOnly) return windows.front()->SubjectField()->text();
    return windows.front()->Body()->textCursor().selectedText();
  }
};

TEST_F(FindShownTest, FindsEveryWordTheWindowShowsAndSelectsIt) {
  RegisterSystemMailboxes();
  // Through the decoder of a mail check.
  ASSERT_EQ(FetchIntoIn(Raw("Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\r\nContent-Type: text/plain", "hello\r\n")), 1);
  ASSERT_EQ(FetchIntoIn(Raw("Subject: latin\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                            "Content-Transfer-Encoding: quoted-printable",
                            "Die Sch=F6ne und das Biest\r\n")),
            1);
  ASSERT_EQ(FetchIntoIn(Raw("Subject: qp\r\nContent-Type: text/plain; charset=utf-8\r\n"
                            "Content-Transfer-Encoding: quoted-printable",
                            "La r=C3=A9union est d=C3=A9plac=C3=A9e =C3=A0 lundi.\r\n")),
            1);
  ASSERT_EQ(FetchIntoIn(Raw("Subject: koi\r\nContent-Type: text/plain; charset=koi8-r\r\n"
                            "Content-Transfer-Encoding: 8bit",
                            "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2\r\n")),
            1);
  ASSERT_EQ(FetchIntoIn(Raw("Subject: jis\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
                            "Content-Transfer-Encoding: 7bit",
                            "\x1B$BF|K\\8l\x1B(B text\r\n")),
            1);
  ASSERT_EQ(FetchIntoIn(Raw("From: =?utf-8?q?J=C3=B6rg_M=C3=BCller?= <j@example.org>\r\n"
                            "Subject: =?utf-8?b?w5xiZXIgZGllIEJyw7xja2UgdW5kIGRlbiBGbHVzcw==?=\r\n"
                            "Content-Type: text/plain; charset=utf-8",
                            "The quick fox jumps over the lazy dog, said Z\xC3\xBCrich.\r\n")),
            1);
  // Stored as older versions stored them: the charset's own bytes.
  std::string old = Separator(1994, 3, 9) + Raw("Subject: old latin\r\nContent-Type: text/plain; charset=ISO-8859-1",
                                    "Das Wetter in M\xFCnchen\r\n");
  old += Separator(1994, 3, 9) + Raw("Subject: old sjis\r\nContent-Type: text/plain; charset=shift_jis",
                                    "\x93\x8C\x8B\x9E\r\n");
  // Stored as now: UTF-8 under the header as received.
  old += Separator(1994, 3, 9) + Raw("Subject: new latin\r\nContent-Type: text/plain; charset=ISO-8859-1",
                                    "Die Br\xC3\xBC" "cke \xC3\x89" "COLE GRO\xC3\x9F" "E Stra\xC3\x9F" "e\r\n");
  MakeMailbox("Kept", "KEPT.MBX", old);

  struct Case {
    const char* name;
    QString text;
    bool matchCase;
    QString selected;
  } const cases[] = {
      {"encoded-word subject", QString::fromUtf8("k\xC3\xB6ln"), false, QString::fromUtf8("K\xC3\xB6ln")},
      {"ISO-8859-1 quoted-printable body", QString::fromUtf8("SCH\xC3\x96NE"), false, QString::fromUtf8("Sch\xC3\xB6ne")},
      {"UTF-8 quoted-printable body", QString::fromUtf8("D\xC3\x89PLAC\xC3\x89" "E"), false,
       QString::fromUtf8("d\xC3\xA9plac\xC3\xA9" "e")},
      {"KOI8-R", QString::fromUtf8("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), false,
       QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82")},
      {"ISO-2022-JP", QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), false,
       QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E")},
      {"after decoded header lines the selection is the word", QString::fromUtf8("Z\xC3\xBCrich"), true,
       QString::fromUtf8("Z\xC3\xBCrich")},
      {"Latin-1 stored old-style", QString::fromUtf8("m\xC3\xBCnchen"), false, QString::fromUtf8("M\xC3\xBCnchen")},
      {"Shift_JIS stored old-style", QString::fromUtf8("\xE6\x9D\xB1\xE4\xBA\xAC"), false,
       QString::fromUtf8("\xE6\x9D\xB1\xE4\xBA\xAC")},
      {"Latin-1 stored new-style", QString::fromUtf8("br\xC3\xBC" "cke"), false, QString::fromUtf8("Br\xC3\xBC" "cke")},
      {"\xC3\xA9 finds \xC3\x89", QString::fromUtf8("\xC3\xA9" "cole"), false, QString::fromUtf8("\xC3\x89" "COLE")},
      {"capital sharp s folds to \xC3\x9F", QString::fromUtf8("GRO\xE1\xBA\x9E" "E"), false,
       QString::fromUtf8("GRO\xC3\x9F" "E")},
      {"Match Case keeps letter case apart", QString::fromUtf8("k\xC3\xB6ln"), true, "<none>"},
      {"Match Case finds the word as written", QString::fromUtf8("K\xC3\xB6ln"), true, QString::fromUtf8("K\xC3\xB6ln")},
  };
  for (const auto& c : cases) {
    ui().alerts.clear();
    EXPECT_EQ(SelectedAfterNext(c.text, c.matchCase), c.selected) << c.name;
  }
  // SS and ß as the toolkit folds them (a word of its own each way).
  const QString sharp = QString::fromUtf8("stra\xC3\x9F" "e"), doubled = QString::fromUtf8("STRASSE");
  const bool alike = sharp.toCaseFolded() == doubled.toCaseFolded();
  EXPECT_EQ(SelectedAfterNext(doubled, false), alike ? QString::fromUtf8("Stra\xC3\x9F" "e") : QString("<none>"));
  EXPECT_EQ(SelectedAfterNext(sharp, false), QString::fromUtf8("Stra\xC3\x9F" "e"));
  // A second instance: Next after a hit past an encoded header goes on in
  // the same message and selects the word again.
  CloseMessageWindows();
  EXPECT_EQ(SelectedAfterNext(QString::fromUtf8("m\xC3\xBCller"), false), QString::fromUtf8("M\xC3\xBCller"));
  // Summaries Only still finds the subject, and full text finds no less.
  EXPECT_EQ(SelectedAfterNext(QString::fromUtf8("K\xC3\xB6ln"), false, true),
            QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"));
}

// The issue's shape: a hit in the body of a message whose header has encoded
// words selects the found word, not one 28 characters off.
TEST_F(FindShownTest, AHitAfterAnEncodedHeaderSelectsTheWordFound) {
  ASSERT_EQ(FetchIntoIn(Raw("Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln_und_M=C3=BCnchen_und_Z=C3=BCrich?=\r\n"
                            "Content-Type: text/plain; charset=utf-8",
                            "The fox jumps. Regards, Hans M\xC3\xBCller\r\n")),
            1);
  const QString selected = SelectedAfterNext(QString::fromUtf8("hans m\xC3\xBCller"), false);
  EXPECT_EQ(selected, QString::fromUtf8("Hans M\xC3\xBCller"));
}

}  // namespace
