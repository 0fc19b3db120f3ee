// An owned file descriptor: closed when its owner goes, moved but never copied.
#ifndef FRESH_PLATFORM_LINUX_UNIQUE_FD_H_
#define FRESH_PLATFORM_LINUX_UNIQUE_FD_H_

namespace fresh {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();

  // The descriptor, or -1 when none is held.
  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_LINUX_UNIQUE_FD_H_
