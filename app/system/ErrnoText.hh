// The reason a system call gave, as the one short phrase every error line
// of the command ends with.
#ifndef ErrnoText_hh
#define ErrnoText_hh

#include <string>

// "No such file or directory" for ENOENT: the text of an errno value, the
// same whatever locale the process runs under.
std::string ErrnoText(int error);

#endif
