// The stack of directories still to be visited: a last-in-first-out list of nodes behind a
// sentinel that is never popped. Nodes are allocated one by one as directories are found and
// released as soon as they are popped, so memory follows the pending directories only.
#ifndef FRESH_FRESHSCAN_DIRECTORY_STACK_H_
#define FRESH_FRESHSCAN_DIRECTORY_STACK_H_

#include <string>

namespace fresh {

struct StackNode {
  // The directory's 8.3 path, to change into; with long names, followed by a NUL (which no path
  // holds) and the same path in long names, so that a node costs no more without them.
  std::string Path;
  StackNode* Next = nullptr;
};

struct DirectoryStack {
  StackNode* Sentinel = nullptr;  // its Next is the top; lives until the process ends
  bool StackEmpty = true;
};

// Allocates the sentinel and marks the stack empty. Exhausted memory stops the run with
// run-time error 203.
void CreateStack(DirectoryStack& stack);

// Puts `path` (and its long form) on top. Exhausted memory stops the run with run-time error
// 203.
void PushDirectory(std::string path, DirectoryStack& stack, std::string long_path = {});

// Takes the top path off and releases its node; *long_path, when given, receives its long form.
// On an empty stack it changes nothing and gives an empty path.
std::string PopDirectory(DirectoryStack& stack, std::string* long_path = nullptr);

// Releases the sentinel and every node still on the stack. A run in a process that runs the
// program more than once (the tests) starts with this on the stack the previous run left.
void DestroyStack(DirectoryStack& stack);

// --- Test hooks: called by tests only, never by the program. ---

// After `allocations` more node allocations succeed, the next ones fail as if the memory were
// exhausted. A negative count lifts the limit.
void FailNodeAllocationsAfter(int allocations);

// The nodes allocated and not yet released, the sentinel included.
int LiveStackNodes();

// --- End of test hooks. ---

}  // namespace fresh

#endif  // FRESH_FRESHSCAN_DIRECTORY_STACK_H_
