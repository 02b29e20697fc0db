// The message windows inside the whole program: registered with the frame,
// recorded at Quit and re-opened at the next start.
#include "app/program.h"

#include <QApplication>
#include <QTextEdit>
#include <QTimer>

#include "app/frame.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "message/composition_window.h"
#include "message/message_window.h"
#include "message/register_windows.h"
#include "nickname/recipient_list.h"
#include "nickname/register_windows.h"
#include "store/register_windows.h"
#include "store/toc.h"
#include "tests/store/store_fixture.h"

namespace {

class MessageProgramTest : public StoreTest {
 protected:
  // Takes the program from start to quit inside the test process, with `work` called by the
  // startup hook, and returns the exit code. The windows are registered before RunProgram, which
  // re-opens the recorded ones.
  int Run(std::function<void()> work) {
    FrameScope frame;
    RegisterStoreWindows();
    RegisterMessageWindows();
    RegisterNicknameWindows();
    SetStartupHook([work] {
      // The zero timer puts the quit off until the event loop runs, after the hook has returned.
      work();
      QTimer::singleShot(0, [] { QuitProgram(); });
    });
    std::string program = "vantor";
    std::vector<char*> argv = {program.data(), const_cast<char*>(dir_.c_str()), nullptr};
    int result = RunProgram(2, argv.data(), &ui());
    // The hook holds a copy of `work`, which may refer to locals of the test, so it is cleared
    // before they go.
    SetStartupHook(nullptr);
    return result;
  }
};

TEST_F(MessageProgramTest, CompositionAndMessageSurviveARestart) {
  WriteFile("IN.MBX", Separator(1994, 3, 1) + "From: ann@x.org\r\nSubject: Hello\r\n\r\nHi\r\n");
  ui().answers.assign(10, 1);
  EXPECT_EQ(Run([] {
              Toc* in = SystemMailbox(kMailboxIn);
              // A failed ASSERT leaves only this lambda, so Run still starts the quit timer and
              // the program ends.
              ASSERT_NE(in, nullptr);
              ASSERT_EQ(in->summaries.size(), 1u);
              EXPECT_EQ(OpenMessage(0, 0, in->summaries[0]), 1);
              ASSERT_TRUE(ChooseCommand(Command::NewMessage));
              CompositionWindow* window = CompositionWindows().front();
              window->Field(kFieldTo)->setPlainText("bob@y.org");
              window->Body()->setPlainText("Draft");
              ASSERT_TRUE(ChooseCommand(Command::Save));
              AddRecipient("bob");
            }),
            0);
  EXPECT_NE(ReadFile("OUT.MBX").find("To: bob@y.org"), std::string::npos);
  EXPECT_EQ(ReadFile("RCPDBASE.TXT"), "bob\r\n");
  std::string ini = ReadFile("VANTOR.INI");
  // The entries follow the order of opening: first the message from In, then the composition,
  // which is kept in Out.
  EXPECT_NE(ini.find("OpenWindow1=3,0,,In,0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("OpenWindow2=4,0,,Out,0"), std::string::npos) << ini;

  std::string to, body;
  size_t messages = 0;
  EXPECT_EQ(Run([&] {
              messages = MessageWindows().size();
              // Without a restored window the strings stay empty, and the comparisons after the
              // run fail instead of front() being called on an empty list.
              if (!CompositionWindows().empty()) {
                to = CompositionWindows().front()->Field(kFieldTo)->toPlainText().toStdString();
                body = CompositionWindows().front()->Body()->toPlainText().toStdString();
              }
            }),
            0);
  EXPECT_EQ(messages, 1u);
  EXPECT_EQ(to, "bob@y.org");
  // The saved body comes back with a line end that was not typed.
  EXPECT_EQ(body, "Draft\n");
  EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;
}

}  // namespace
