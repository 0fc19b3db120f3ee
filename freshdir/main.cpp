#include "freshdir/listing.h"
#include "freshdir/usage.h"
#include "platform/host_session.h"
#include "platform/linux/fd_output_stream.h"
#include "support/program_info.h"
#include "support/run.h"

int main(int argc, char** argv) {
  // --help and --version are answered before the session reads any drive setting. Nothing is
  // allocated for an ordinary command line before the session, which ends a start without
  // memory the way a run ends.
  if (fresh::FindInfoRequest(argc, argv) != fresh::InfoRequest::kNone) {
    return *fresh::AnswerInfoRequest(argc, argv, fresh::kFreshDirProgram,
                                     *fresh::NewFdOutputStream(1, false),
                                     *fresh::NewFdOutputStream(2, false));
  }
  fresh::HostSession host(argc, argv, fresh::HostSession::KeyboardUse::kNone);
  return fresh::RunProgram(host.platform(), fresh::FreshDirMain);
}
