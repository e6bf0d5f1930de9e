// kvk export and kvk import: the current profile's tickets to and from the
// standard credentials-cache file that other Kerberos programs read.
#include "tools/kvk/export_import.h"

#include "tools/kvk/commands.h"
#include "tools/kvk/options.h"

#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_owned.h>

#include <cstdio>
#include <string>

namespace kvk {

namespace {

const char *kExportUsage = "usage: kvk export [--cache NAME] [FILE]\n"
                           "  Writes the tickets of the current profile (or of the cache NAME) to FILE,\n"
                           "  by default $KRB5CCNAME or /tmp/krb5cc_<uid>, in the standard format.\n";
const char *kImportUsage = "usage: kvk import FILE\n"
                           "  Replaces the tickets of the current profile with those of FILE, a\n"
                           "  standard credentials cache of the same principal.\n";

void fail(const char *what, int32_t code, const kavtec::LibString &detail = {})
{
    const kavtec::LibString text(k5osRCString(code, nullptr));
    std::fprintf(stderr, "kvk: %s: %s (%d)\n", what, text ? text.get() : "error", code);
    if (detail && *detail.get())
        std::fprintf(stderr, "kvk: %s\n", detail.get());
}

struct Session {
    Ctx *ctx = nullptr;
    CCache *cache = nullptr;
    ~Session()
    {
        if (cache)
            k5ccClose(&cache);
        k5CtxFree(ctx);
    }
    bool open(const std::string &cacheName)
    {
        int32_t rc = k5CtxInit(1, nullptr, nullptr, cacheName.empty() ? nullptr : cacheName.c_str(), 0, &ctx);
        if (rc == 0)
            rc = k5ccResolveInternal(ctx, &cache);
        if (rc != 0)
            fail("cannot open the credentials cache", rc);
        return rc == 0;
    }
};

} // namespace

int exportCache(const std::vector<std::string> &args)
{
    std::string cacheName, file;
    static const option longOptions[] = {{"cache", required_argument, nullptr, 'c'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    std::vector<std::string> operands;
    const int rc = parseOptions(
        "kvk export", args, "c:h", longOptions,
        [&](int code, const std::string &value) {
            if (code == 'h') {
                std::fputs(kExportUsage, stdout);
                return -1;
            }
            cacheName = value;
            return 0;
        },
        operands);
    if (rc != 0 || operands.size() > 1) {
        if (rc > 0 || operands.size() > 1)
            std::fputs(kExportUsage, stderr);
        return rc < 0 ? 0 : 2;
    }
    if (!operands.empty())
        file = operands[0];
    if (!libraryReady("kvk export"))
        return 1;
    if (file.empty()) {
        kavtec::LibString path;
        if (k5ccStandardCachePath(path.out()) != 0) {
            std::fprintf(stderr, "kvk export: %s; name a FILE\n", path ? path.get() : "no standard cache");
            return 2;
        }
        file = path.str();
    }
    Session s;
    if (!s.open(cacheName))
        return 1;
    kavtec::LibString detail;
    if (int32_t status = k5ccExportStandard(s.cache, file.c_str(), detail.out()); status != 0) {
        fail("cannot export the tickets", status, detail);
        return 1;
    }
    std::printf("Tickets written to %s\n", file.c_str());
    return 0;
}

int importCache(const std::vector<std::string> &args)
{
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kImportUsage, stdout);
        return 0;
    }
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        std::fputs(kImportUsage, stderr);
        return 2;
    }
    // The other programs' spelling of a file cache is accepted too.
    if (!libraryReady("kvk import"))
        return 1;
    std::string file = args[0];
    if (file.rfind("FILE:", 0) == 0)
        file = file.substr(5);
    Session s;
    if (!s.open({}))
        return 1;
    kavtec::LibString detail;
    if (int32_t rc = k5ccImportStandard(s.ctx, s.cache, file.c_str(), detail.out()); rc != 0) {
        fail("cannot import the tickets", rc, detail);
        return 1;
    }
    std::printf("Tickets of %s imported\n", file.c_str());
    return 0;
}

} // namespace kvk
