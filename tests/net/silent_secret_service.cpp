// A Secret Service that takes the bus name and every call but never answers
// one, as a hung keyring does. Prints "ready" once it owns the name.
// Not a test: net_silent_keyring_test starts it on its private bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <cstdio>

namespace {

class SilentService : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  // Taken, and left without a reply.
  bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  SilentService service;
  if (!bus.registerVirtualObject("/", &service, QDBusConnection::SubPath) ||
      !bus.registerService("org.freedesktop.secrets")) {
    fprintf(stderr, "cannot take the Secret Service's name\n");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  return application.exec();
}
