// What freshscan answers to --help and --version.
#ifndef FRESH_FRESHSCAN_USAGE_H_
#define FRESH_FRESHSCAN_USAGE_H_

#include "support/program_info.h"

namespace fresh {

extern const ProgramInfo kFreshScanProgram;

}  // namespace fresh

#endif  // FRESH_FRESHSCAN_USAGE_H_
