/*
 * Tests the descriptor stream and the discarding stream against pipes, regular files, /dev/null
 * and /dev/full, checking the device flag, the byte count and the DOS error of each write.
 * Failures are forced with a closed pipe end, a closed or read-only descriptor, and a file size
 * limit set in a child process. Interrupted writes use a one-shot SIGALRM against a pipe nobody
 * reads yet; whether its handler requests a break decides whether Write stops short or goes on.
 * ScopedSignal puts each disposition back, so a handler never outlives its test.
 */
#include "platform/linux/fd_output_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/break.h"

namespace fresh {
namespace {

// A pipe whose ends close with the test.
struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  // An end set to -1 was handed off or closed already and is skipped.
  ~Pipe() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
  }
  std::string ReadAll() {
    // The write end is closed first so that read meets end of file once the data is drained
    // instead of blocking.
    close(write_end);
    write_end = -1;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(read_end, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }
  int read_end = -1;
  int write_end = -1;
};

// Sets a signal's disposition for one test and puts the previous one back.
class ScopedSignal {
 public:
  ScopedSignal(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // sa_flags stays zero, so there is no SA_RESTART: a write blocked when the handler runs
    // returns early instead of restarting, which the interrupt tests rely on.
    sigaction(signal, &action, &previous_);
  }
  ~ScopedSignal() { sigaction(signal_, &previous_, nullptr); }

 private:
  int signal_;
  struct sigaction previous_;
};

std::string Text(std::size_t size) {
  std::string text(size, ' ');
  // Letters repeat a to z, so Text(28) is the alphabet followed by "ab", and a lost or misplaced
  // chunk shows in the comparison.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

TEST(FdOutputStreamTest, PipeIsAFileAndTakesEverything) {
  Pipe pipe;
  auto stream = NewFdOutputStream(pipe.write_end, false);
  EXPECT_FALSE(stream->IsCharacterDevice());
  const OutputStream::WriteResult result = stream->Write("line one\r\nline two\r\n");
  EXPECT_EQ(result.written, 20u);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(pipe.ReadAll(), "line one\r\nline two\r\n");
}

TEST(FdOutputStreamTest, WriteLargerThanThePipeGoesOnAcrossPartialWrites) {
  Pipe pipe;
  // 1 MiB is far more than a pipe holds at once, so the writes come back partial while the reader
  // drains.
  const std::string text = Text(1 << 20);
  std::string received;
  std::thread reader([&] {
    char buffer[1000];  // small reads, so that the writer sees many partial writes
    ssize_t n;
    while ((n = read(pipe.read_end, buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  {
    auto stream = NewFdOutputStream(pipe.write_end, true);
    // The stream now owns the write end and closes it when the block ends, which ends the reader's
    // loop; leaving it in Pipe as well would close it twice.
    pipe.write_end = -1;
    const OutputStream::WriteResult result = stream->Write(text);
    EXPECT_EQ(result.written, text.size());
    EXPECT_EQ(result.error, 0);
  }
  reader.join();
  EXPECT_TRUE(received == text);
}

TEST(FdOutputStreamTest, RegularFileIsAFile) {
  char path[] = "/tmp/fd-stream-test-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  auto stream = NewFdOutputStream(fd, true);
  EXPECT_FALSE(stream->IsCharacterDevice());
  EXPECT_EQ(stream->Write("abc").written, 3u);
  stream.reset();
  struct stat status;
  ASSERT_EQ(stat(path, &status), 0);
  EXPECT_EQ(status.st_size, 3);
  unlink(path);
}

TEST(FdOutputStreamTest, NullDeviceIsACharacterDeviceAndTakesEverything) {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto stream = NewFdOutputStream(fd, true);
  EXPECT_TRUE(stream->IsCharacterDevice());
  const OutputStream::WriteResult result = stream->Write(Text(100000));
  EXPECT_EQ(result.written, 100000u);
  EXPECT_EQ(result.error, 0);
}

TEST(FdOutputStreamTest, FullDeviceReportsAFullDisk) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  auto stream = NewFdOutputStream(fd, true);
  const OutputStream::WriteResult result = stream->Write("abc");
  // /dev/full fails every write with ENOSPC, so nothing is written and the code is 101.
  EXPECT_EQ(result.written, 0u);
  EXPECT_EQ(result.error, 101);
}

TEST(FdOutputStreamTest, ClosedPipeReportsABrokenPipe) {
  // With SIGPIPE ignored, a write to a pipe with no reader fails with EPIPE instead of killing the
  // test process.
  ScopedSignal ignore_pipe(SIGPIPE, SIG_IGN);
  Pipe pipe;
  close(pipe.read_end);
  pipe.read_end = -1;
  auto stream = NewFdOutputStream(pipe.write_end, false);
  const OutputStream::WriteResult result = stream->Write("abc");
  EXPECT_EQ(result.written, 0u);
  EXPECT_EQ(result.error, 109);
}

TEST(FdOutputStreamTest, ClosedDescriptorIsAFileWithABadHandle) {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  close(fd);
  // fstat fails on the closed number, so the stream is no device, and the write fails with EBADF.
  auto stream = NewFdOutputStream(fd, false);
  EXPECT_FALSE(stream->IsCharacterDevice());
  const OutputStream::WriteResult result = stream->Write("abc");
  EXPECT_EQ(result.written, 0u);
  EXPECT_EQ(result.error, 6);
}

TEST(FdOutputStreamTest, ReadOnlyDescriptorIsABadHandle) {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto stream = NewFdOutputStream(fd, true);
  // A write on a descriptor opened read-only fails with EBADF, the same code as a closed one.
  EXPECT_EQ(stream->Write("abc").error, 6);
}

// The file size limit cuts a write short; with SIGXFSZ ignored the rest fails with EFBIG.
// Runs in a child, so that the limit stays there.
[[noreturn]] void WritePastTheSizeLimit(int fd) {
  // Without ignoring SIGXFSZ, the write past the limit would kill the child instead of failing
  // with EFBIG.
  signal(SIGXFSZ, SIG_IGN);
  const struct rlimit limit = {4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  auto stream = NewFdOutputStream(fd, false);
  // 10000 bytes against a 4096-byte limit: the first call stops at 4096 and the next fails with
  // EFBIG, so Write reports 4096 written and error 101.
  const OutputStream::WriteResult result = stream->Write(Text(10000));
  std::fprintf(stderr, "written %zu error %u\n", result.written, result.error);
  std::exit(result.written == 4096 && result.error == 101 ? 0 : 1);
}

TEST(FdOutputStreamTest, FileSizeLimitTakesWhatFitsAndReportsAFullDisk) {
  char path[] = "/tmp/fd-stream-limit-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The pattern is matched against the child's stderr, where the result line is printed.
  EXPECT_EXIT(WritePastTheSizeLimit(fd), testing::ExitedWithCode(0), "written 4096 error 101");
  close(fd);
  unlink(path);
}

void RequestBreakOnSignal(int) { RequestBreak(); }
void IgnoreSignal(int) {}

// A writer blocked on a pipe that nobody reads: SIGALRM interrupts it.
OutputStream::WriteResult WriteToStuckPipe(Pipe& pipe, const std::string& text, int reader_delay_ms,
                                           std::string* received) {
  std::thread reader;
  if (reader_delay_ms > 0) {
    reader = std::thread([&pipe, reader_delay_ms, received] {
      sigset_t alarm;
      sigemptyset(&alarm);
      sigaddset(&alarm, SIGALRM);
      // With SIGALRM blocked here, the process's alarm goes to the writer thread, the one blocked
      // in write.
      pthread_sigmask(SIG_BLOCK, &alarm, nullptr);  // the alarm is the writer's
      // The reader starts only after the 100 ms alarm has interrupted the writer, so Write must go
      // on after the interrupt.
      usleep(reader_delay_ms * 1000);
      char buffer[65536];
      ssize_t n;
      while ((n = read(pipe.read_end, buffer, sizeof buffer)) > 0) received->append(buffer, n);
    });
  }
  // One shot in 100 ms, with no repeat interval.
  const struct itimerval in_100ms = {{0, 0}, {0, 100000}};
  setitimer(ITIMER_REAL, &in_100ms, nullptr);
  auto stream = NewFdOutputStream(pipe.write_end, false);
  const OutputStream::WriteResult result = stream->Write(text);
  if (reader.joinable()) {
    // The reader loops until end of file, so the write end is closed before the join.
    close(pipe.write_end);
    pipe.write_end = -1;
    reader.join();
  }
  return result;
}

TEST(FdOutputStreamTest, InterruptedWriteStopsWhenABreakIsPending) {
  ScopedSignal alarm(SIGALRM, RequestBreakOnSignal);
  Pipe pipe;
  // With no reader the writer fills the pipe and blocks; the handler then requests a break, and
  // Write stops with what fit and no error.
  const OutputStream::WriteResult result = WriteToStuckPipe(pipe, Text(1 << 20), 0, nullptr);
  EXPECT_TRUE(TakeBreakRequest());
  EXPECT_GT(result.written, 0u);  // the pipe's capacity
  EXPECT_LT(result.written, 1u << 20);
  EXPECT_EQ(result.error, 0);
}

TEST(FdOutputStreamTest, InterruptedWriteGoesOnWithoutABreak) {
  ScopedSignal alarm(SIGALRM, IgnoreSignal);
  Pipe pipe;
  const std::string text = Text(1 << 20);
  std::string received;
  const OutputStream::WriteResult result = WriteToStuckPipe(pipe, text, 300, &received);
  EXPECT_EQ(result.written, text.size());
  EXPECT_EQ(result.error, 0);
  EXPECT_TRUE(received == text);
}

TEST(DiscardingStreamTest, IsADeviceThatTakesEverything) {
  auto stream = NewDiscardingStream();
  EXPECT_TRUE(stream->IsCharacterDevice());
  EXPECT_EQ(stream->Write("abc").written, 3u);
  EXPECT_EQ(stream->Write("abc").error, 0);
}

}  // namespace
}  // namespace fresh
