// fdbuf: a standard stream's buffer straight over its descriptor, for laminar's three
// streams. Every byte in or out passes through read(2) or write(2) here, so an interrupted call is
// made again, a descriptor left non-blocking is waited for (poll) instead of failing, a short
// write goes on from where it stopped, and the reason for a failure is the failing call's
// own errno. The first failure that lasts ends the stream for good: no byte of it is written
// after that, so nothing stale can land later in the wrong place.
#pragma once
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <streambuf>
#include <string_view>

struct fdbuf : std::streambuf {
  int fd, fault = 0;    // fault: the errno that ended the stream, or 0 while it is sound
  bool at_line = true;  // the last byte that reached fd ends a line, or no byte has yet
  std::array<char, 1 << 13> b;

  explicit fdbuf(int d) : fd(d) { setp(b.data(), b.data() + b.size()); }

  // The next bytes of input, read into b as [p, e); false at its end or on a fault.
  bool read(const char*& p, const char*& e) {
    for (;;) {
      ssize_t r = ::read(fd, b.data(), b.size());
      if (r > 0) return p = b.data(), e = p + r, true;
      if (r == 0 || !again(POLLIN)) return false;
    }
  }

  // Writes [s, s + z) whole, even after a fault (a last word may still get through); false
  // on one. Pointer and length, not a view: nothing here needs a place in memory.
  bool put(const char* s, size_t z) {
    while (z) {
      ssize_t r = ::write(fd, s, z);
      if (r > 0)
        at_line = s[r - 1] == '\n', s += r, z -= r;
      else if (r == 0)
        return fault = EIO, false;  // no progress and no reason: not worth waiting for
      else if (!again(POLLOUT))
        return false;
    }
    return true;
  }

  // A line that stands on its own: a line feed first if the last byte out did not end one.
  void say(std::string_view line) {
    setp(b.data(), b.data() + b.size());  // whatever the stream held did not reach fd
    if (!at_line) put("\n", 1);
    put(line.data(), line.size());
  }

 protected:
  // After a call failed: true to make it again, else the failure is the stream's fault.
  __attribute__((noinline, cold)) bool again(short ev) {  // apart, to keep put lean
    int e = errno;  // taken at once, before anything else can change it
    if (e == EINTR) return true;
    if (e != EAGAIN && e != EWOULDBLOCK) return fault = e, false;
    pollfd q{fd, ev, 0};
    poll(&q, 1, -1);  // an interrupted or failed poll only means trying the call sooner
    return true;
  }

  int sync() override {
    char* s = pbase();
    size_t z = pptr() - s;
    if (!z) return 0;  // the common case: a tied stream with nothing to say
    setp(b.data(), b.data() + b.size());
    return !fault && put(s, z) ? 0 : -1;
  }

  int overflow(int c) override {
    if (sync() < 0) return traits_type::eof();
    if (c != traits_type::eof()) *pptr() = char(c), pbump(1);
    return traits_type::not_eof(c);
  }
};
