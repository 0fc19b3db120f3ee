/*
 * Runs FreshScanMain on the platform of a host session that reads keys from the terminal, and
 * returns its status.
 */
#include "freshscan/scan.h"
#include "platform/host_session.h"
#include "support/run.h"

int main(int argc, char** argv) {
  fresh::HostSession host(argc, argv, fresh::HostSession::Keyboard::kTerminal);
  return fresh::RunProgram(host.platform(), fresh::FreshScanMain);
}
