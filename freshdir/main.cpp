#include "freshdir/listing.h"
#include "platform/host_session.h"
#include "support/run.h"
int main(int argc, char** argv) {
  fresh::HostSession host(argc, argv, fresh::HostSession::Keyboard::kNone);
  return fresh::RunProgram(host.platform(), fresh::FreshDirMain);
}
