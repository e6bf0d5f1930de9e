// readKrb5Conf over a small tree of files made from the input, in a
// private folder that is the working directory: the input up to a line
// "%%" is krb5.conf, the next part is a.conf, the rest d/b.conf, so that
// "include a.conf" and "includedir d" reach the included files. The
// working directory is the private folder only while an input is read, so
// that the fuzzer's own relative paths keep their meaning. A read
// that succeeds must leave every realm with the password server the
// importer derives.
#include "tools/kvk/commands.h"
#include "tools/kvk/config_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

int gHome = -1; // the folder the fuzzer was started in
int gPrivate = -1;
char gPattern[] = "/tmp/fuzz-krb5-conf-XXXXXX";

void writeFile(const std::string &path, std::string_view content)
{
    // A new file each time: rewriting one in place makes some file systems
    // flush it to disk on every input.
    ::unlink(path.c_str());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), std::streamsize(content.size()));
}

// The next part of the input up to a "%%" line, and the rest.
std::string_view cut(std::string_view &rest)
{
    const size_t at = rest.find("\n%%\n");
    if (at == std::string_view::npos) {
        std::string_view all = rest;
        rest = {};
        return all;
    }
    std::string_view part = rest.substr(0, at + 1);
    rest.remove_prefix(at + 4);
    return part;
}

} // namespace

// The import command, linked in with the reader, starts the library first;
// the reader itself never needs it.
bool kvk::libraryReady(const std::string &) { return false; }

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!::mkdtemp(gPattern))
        abort();
    std::atexit([] {
        for (const char *name : {"krb5.conf", "a.conf", "d/b.conf"})
            ::unlinkat(gPrivate, name, 0);
        ::unlinkat(gPrivate, "d", AT_REMOVEDIR);
        ::rmdir(gPattern);
    });
    gHome = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    gPrivate = ::open(gPattern, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (gHome < 0 || gPrivate < 0 || ::mkdirat(gPrivate, "d", 0700) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (::fchdir(gPrivate) != 0)
        abort();
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    writeFile("krb5.conf", cut(rest));
    writeFile("a.conf", cut(rest));
    writeFile("d/b.conf", rest);
    kvk::Krb5Conf conf;
    std::string error;
    if (kvk::readKrb5Conf("krb5.conf", conf, &error)) {
        for (const auto &realm : conf.realms)
            if (realm.passwordServer != (realm.kpasswdServer.empty() ? realm.adminServer : realm.kpasswdServer))
                abort();
    } else if (error.empty()) {
        abort();
    }
    if (::fchdir(gHome) != 0)
        abort();
    return 0;
}
