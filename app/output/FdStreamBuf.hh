// A stream buffer writing to a file descriptor, which the standard streams
// cannot do, so that the writer can fsync the file and tell the reason of a
// failed write. Keeps the first write error; writes nothing after it.
//
// The report ends every line with a flush (std::endl); a system call per
// line would cost more than making the line. So a flush of the stream does
// not write: the buffer is written when it is full and by Flush, once, at
// the end. It can also stand in front of another stream buffer (standard
// output's), with the same effect.
#ifndef FdStreamBuf_hh
#define FdStreamBuf_hh

#include <streambuf>
#include <vector>

class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd);
  // Writes into another stream buffer instead, which Flush flushes too.
  explicit FdStreamBuf(std::streambuf* target);

  // The errno of the first failed write, 0 while all went well.
  int Error() const { return theError; }

  // Writes what the buffer holds; false once a write has failed.
  bool Flush();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool Drain();
  static int TargetError();

  int theFd = -1;
  std::streambuf* theTarget = nullptr;
  int theError = 0;
  std::vector<char> theBuffer;
};

#endif
