// What freshdir answers to --help and --version.
#ifndef FRESH_FRESHDIR_USAGE_H_
#define FRESH_FRESHDIR_USAGE_H_

#include "support/program_info.h"

namespace fresh {

extern const ProgramInfo kFreshDirProgram;

}  // namespace fresh

#endif  // FRESH_FRESHDIR_USAGE_H_
