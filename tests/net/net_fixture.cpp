#include "tests/net/net_fixture.h"

#include "net/net_wait.h"

void NetTest::CancelNetworkWaitForTest() { CancelNetworkWait(); }
