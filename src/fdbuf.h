// fdbuf: a standard stream's buffer straight over its descriptor, for laminar's three streams.
// Interrupted calls are made again, a non-blocking descriptor is waited for, a short write goes
// on, a record socket's input comes a whole record at a time; the first failure that lasts ends
// the stream for good, its errno kept as the reason, so nothing stale lands later.
// Cost: one read(2) or write(2) per 8 KiB. Status: tests/process.py.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <streambuf>
#include <string_view>
#include <type_traits>
#include <vector>

struct fdbuf : std::streambuf {
  int fd, fault = 0;          // fault: the errno that ended the stream, or 0 while it is sound
  bool ended = false;         // input only: end of file was read, so a terminal is not asked again
  bool own_line = true;       // the last byte out ends a line, or none went yet
  bool* at_line = &own_line;  // that flag, or the one of the stream sharing this file
  std::array<char, 1 << 13> b;
  // Input only: what one read gives, learnt at the first: any run of bytes, or one whole record
  // (a datagram or sequenced-packet socket).
  enum class unit : signed char { unknown, bytes, record } reads = unit::unknown;
  std::vector<char> big;  // input only: a record longer than b, when one came

  explicit fdbuf(int d) : fd(d) { setp(b.data(), b.data() + b.size()); }
  fdbuf(const fdbuf&) = delete;  // a copy would write into this one's array
  fdbuf& operator=(const fdbuf&) = delete;

  // Two streams on one file share the last byte out, whichever of them put it there.
  void share_line(fdbuf& o) {
    struct stat a, b;
    if (!fstat(fd, &a) && !fstat(o.fd, &b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
      at_line = o.at_line;
  }

  // Writes [s, s + z) whole; false on a failure, whose errno becomes the fault unless one
  // came first.
  bool put(const char* s, size_t z) {
    while (z) {
      ssize_t r = ::write(fd, s, z);
      if (r > 0)
        *at_line = s[r - 1] == '\n', s += r, z -= r;
      else if (r == 0)
        return set_fault(EIO), false;  // no progress and no reason: not worth waiting for
      else if (!retry(POLLOUT))
        return false;
    }
    return true;
  }

  // The run's last line, on a line of its own: a line feed first if the last byte out did not
  // end one. It is tried even after a fault, since it may still get through.
  void say(std::string_view line) {
    setp(b.data(), b.data() + b.size());  // whatever the stream held did not reach fd
    if (!*at_line) put("\n", 1);
    put(line.data(), line.size());
  }

 protected:
  void set_fault(int e) {
    if (!fault) fault = e;
  }

  // After a call failed: true to make it again, else the failure is the stream's fault.
  __attribute__((noinline, cold)) bool retry(short ev) {  // apart, to keep put lean
    int e = errno;  // taken at once, before anything else can change it
    if (e == EINTR) return true;
    if (e != EAGAIN && e != EWOULDBLOCK) return set_fault(e), false;
    pollfd q{fd, ev, 0};
    // poll refuses when the descriptor limit drops below fd's number: then a short sleep, so
    // that the wait still costs no CPU. An interrupted poll only means trying sooner.
    if (poll(&q, 1, -1) < 0 && errno != EINTR) usleep(10000);
    return true;
  }

  // A record socket gives one record per call and drops what the buffer has no room for, so
  // each record's length is asked first and it is taken into a buffer that fits. That length
  // is of bytes already queued, so memory follows what arrived; running out of it is the
  // new-handler's. A record cut all the same (a family that gives no length, another reader
  // of the socket) ends the stream as EMSGSIZE, never as data.
  __attribute__((noinline)) ssize_t take_record(char*& p) {  // apart, to keep underflow lean
    ssize_t z = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (z < 0) return z;
    if (size_t(z) > b.size()) big.resize(z), p = big.data();
    iovec v{p, p == b.data() ? b.size() : big.size()};
    msghdr h{};
    h.msg_iov = &v, h.msg_iovlen = 1;
    ssize_t r = recvmsg(fd, &h, 0);
    if (r >= 0 && h.msg_flags & MSG_TRUNC) errno = EMSGSIZE, r = -1;
    return r;
  }

  int_type underflow() override {
    if (reads == unit::unknown) {
      int t = 0;
      socklen_t l = sizeof t;
      bool record =
          !getsockopt(fd, SOL_SOCKET, SO_TYPE, &t, &l) && (t == SOCK_DGRAM || t == SOCK_SEQPACKET);
      reads = record ? unit::record : unit::bytes;
    }
    while (!fault && !ended) {
      char* p = b.data();
      ssize_t r = reads == unit::record ? take_record(p) : ::read(fd, p, b.size());
      if (r > 0) return setg(p, p, p + r), traits_type::to_int_type(*p);
      if (r == 0)
        ended = true;
      else if (!retry(POLLIN))
        break;
    }
    return traits_type::eof();
  }

  int sync() override {
    if (fault) return -1;  // a stream that has failed says so, even with nothing to write
    char* s = pbase();
    size_t z = pptr() - s;
    if (!z) return 0;  // the common case: a tied stream with nothing to say
    setp(b.data(), b.data() + b.size());
    return put(s, z) ? 0 : -1;
  }

  int overflow(int c) override {
    if (sync() < 0) return traits_type::eof();
    if (c != traits_type::eof()) *pptr() = char(c), pbump(1);
    return traits_type::not_eof(c);
  }
};

static_assert(!std::is_copy_constructible_v<fdbuf> && !std::is_copy_assignable_v<fdbuf>);
