/*
 * Defines the two fixture helpers that need the wait and mailbox headers, which keeps those
 * headers out of the fixture's own.
 */
#include "tests/net/net_fixture.h"

#include "net/net_wait.h"
#include "store/description.h"
#include "store/toc.h"

void NetTest::CancelNetworkWaitForTest() { CancelNetworkWait(); }

std::vector<std::string> NetTest::InSubjects() {
  Toc* in = SystemMailbox(kMailboxIn);
  std::vector<std::string> subjects;
  if (in)
    for (Summary* s : in->summaries) subjects.push_back(s->Subject());
  return subjects;
}
