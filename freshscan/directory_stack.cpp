/*
 * Keeps pending directories as a singly linked list behind a sentinel: a push links its node right
 * after the sentinel and a pop unlinks and deletes it. Every node comes from one allocator that
 * counts live nodes and can be made to fail. CreateStack must come first, since push and pop
 * dereference the sentinel.
 */
#include "freshscan/directory_stack.h"

#include <new>

#include "platform/dos_types.h"
#include "support/termination.h"

namespace fresh {
namespace {

// -1 means no limit; a positive count drops by one per allocation; at 0 no allocation is tried, so
// the node stays null and the run stops.
int allocations_left = -1;
int live_nodes = 0;

StackNode* AllocateNode() {
  StackNode* node = nullptr;
  if (allocations_left != 0) node = new (std::nothrow) StackNode;
  if (node == nullptr) StopWithRunError(kOutOfMemory);
  if (allocations_left > 0) --allocations_left;
  ++live_nodes;
  return node;
}

}  // namespace

void CreateStack(DirectoryStack& stack) {
  stack.Sentinel = AllocateNode();
  stack.StackEmpty = true;
}

void PushDirectory(std::string path, DirectoryStack& stack, std::string long_path) {
  StackNode* node = AllocateNode();
  node->Path = std::move(path);
  if (!long_path.empty()) {
    node->Path += '\0';
    node->Path += long_path;
  }
  node->Next = stack.Sentinel->Next;
  stack.Sentinel->Next = node;
  stack.StackEmpty = false;
}

std::string PopDirectory(DirectoryStack& stack, std::string* long_path) {
  StackNode* top = stack.Sentinel->Next;
  if (top == nullptr) return {};
  stack.Sentinel->Next = top->Next;
  std::string path = std::move(top->Path);
  // For example, "D:\A_B~1", NUL, "D:\a b" splits into "D:\A_B~1" and the long form "D:\a b".
  if (const std::size_t end = path.find('\0'); end != std::string::npos) {
    if (long_path != nullptr) long_path->assign(path, end + 1);
    path.resize(end);
  } else if (long_path != nullptr) {
    long_path->clear();
  }
  delete top;
  --live_nodes;
  stack.StackEmpty = stack.Sentinel->Next == nullptr;
  return path;
}

void DestroyStack(DirectoryStack& stack) {
  if (stack.Sentinel == nullptr) return;
  while (stack.Sentinel->Next != nullptr) PopDirectory(stack);
  delete stack.Sentinel;
  --live_nodes;
  stack.Sentinel = nullptr;
  stack.StackEmpty = true;
}

void FailNodeAllocationsAfter(int allocations) { allocations_left = allocations; }

int LiveStackNodes() { return live_nodes; }

}  // namespace fresh
