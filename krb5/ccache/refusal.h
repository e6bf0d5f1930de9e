// Why the last cache operation of this thread was refused, in words: the
// path and the reason ("/tmp/c/alice.cch is a symbolic link", "... is owned
// by uid 1002", "... No such file or directory", "runtime folder ... is not
// yours"). A status code alone (183) says neither; k5ccLastRefusal hands it
// out.
#pragma once

#include <string>
#include <sys/stat.h>

namespace kavtec::krb5::ccache {

void noteRefusal(std::string text);
void clearRefusal();
std::string lastRefusal();

// "<path>: <the system's text for error>", with the folder named when it
// is the folder that is missing.
std::string systemRefusal(const std::string &path, int error);
// What makes an existing file at path unusable as our cache: not a plain
// file, owned by another user, linked elsewhere. Empty when it is fine.
std::string fileRefusal(const std::string &path, const struct stat &st);

} // namespace kavtec::krb5::ccache
