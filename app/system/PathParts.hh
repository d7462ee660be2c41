// A path's directory and the name within it, taken from the text alone:
// nothing is looked up on disk, so they work for files not yet created.
#ifndef PathParts_hh
#define PathParts_hh

#include <string>

// The directory that holds the last name of the path: "." for a bare name,
// "/" for a name in the root.
std::string DirectoryOf(const std::string& path);

// The path's last name, after its last slash (empty when the path ends in
// a slash).
std::string BaseNameOf(const std::string& path);

#endif
