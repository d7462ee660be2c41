// A stream buffer writing to a file descriptor, which the standard streams
// cannot do, so that the writer can fsync the file and tell the reason of a
// failed write. Keeps the first write error; writes nothing after it.
#ifndef FdStreamBuf_hh
#define FdStreamBuf_hh

#include <streambuf>
#include <vector>

class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd);

  // The errno of the first failed write, 0 while all went well.
  int Error() const { return theError; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool Drain();

  int theFd;
  int theError = 0;
  std::vector<char> theBuffer;
};

#endif
