// The keyboard of a run: the controlling terminal, read in non-canonical mode without echo.
#ifndef FRESH_PLATFORM_TERMINAL_KEYBOARD_LINUX_H_
#define FRESH_PLATFORM_TERMINAL_KEYBOARD_LINUX_H_

#include <memory>

#include "platform/devices.h"

namespace fresh {

class TerminalKeyboard : public Keyboard {
 public:
  // Gives the terminal back the exact mode it had when the keyboard was opened, unless another
  // program changed the mode meanwhile (it is then left as that program set it), and gives back
  // the signal dispositions the keyboard took over. Idempotent; the destructor does it too.
  virtual void RestoreTerminal() = 0;
  // True while the keyboard reads a terminal (one was opened and has not hung up).
  virtual bool HasTerminal() const = 0;
};

// Opens the terminal at `path` (normally "/dev/tty", whatever standard input and output are)
// and puts it in non-canonical mode without echo, keeping ISIG so that Ctrl-C still raises
// SIGINT. Bytes already typed are kept and read like any other. While the mode is changed, a
// stop (Ctrl-Z) gives the terminal back its mode until the run continues in the foreground,
// and a signal that ends the process (Ctrl-\, an abort, a crash) restores the mode first.
// Each of these gives back or takes again only the mode that it finds as this keyboard left
// it: a mode that another program set on the same terminal meanwhile stays as it is.
//
// Never returns nullptr. Without a terminal (none can be opened, or the process is not in the
// terminal's foreground process group, where changing its mode would stop the process) the
// keyboard has no key ever waiting. Only one keyboard may hold a terminal at a time.
//
// Keys are decoded by KeyDecoder; an Esc that starts no sequence within its timeout is the Esc
// key. KeyAvailable consumes no key; it may wait up to that timeout when an Esc was the last
// byte typed. WaitForKey blocks until a key comes and returns false when a break is requested
// (RequestBreak, from a signal) before one does; SIGINT, SIGTERM and SIGHUP interrupt the
// wait, wherever they arrive. Without a terminal, or once the terminal hangs up, WaitForKey
// requests a break itself and returns false, since no key can ever come.
std::unique_ptr<TerminalKeyboard> OpenTerminalKeyboard(const char* path = "/dev/tty");

// A keyboard with no terminal behind it: no key is ever waiting, and WaitForKey requests a
// break and returns false.
std::unique_ptr<Keyboard> NewAbsentKeyboard();

}  // namespace fresh

#endif  // FRESH_PLATFORM_TERMINAL_KEYBOARD_LINUX_H_
