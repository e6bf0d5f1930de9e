#include "common/diagnostics.h"

#include "platform/modules/loaded_library.h"

#include <dlfcn.h>

namespace {
DiagnosticSink &testSink()
{
    static DiagnosticSink sink;
    return sink;
}
using ReportEntry = int (*)(unsigned, unsigned, unsigned, ...);
constexpr unsigned kArgumentText = 3;
} // namespace

void setDiagnosticSinkForTests(DiagnosticSink sink) { testSink() = std::move(sink); }

bool DiagnosticReporter::open()
{
    close();
    if (testSink())
        return true;
    // The event-log library the program is linked with, by its absolute
    // path (a bare name would let the loader look in the current folder).
    const std::string path = kavtec::modules::loadedLibraryPath("libjournal32.so");
    library_ = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_)
        return false;
    entry_ = dlsym(library_, "QNReportEvent");
    if (!entry_) {
        dlclose(library_);
        library_ = nullptr;
    }
    return entry_ != nullptr;
}

void DiagnosticReporter::close()
{
    if (library_)
        dlclose(library_);
    library_ = nullptr;
    entry_ = nullptr;
}

void DiagnosticReporter::report(unsigned event, unsigned type, const std::vector<std::string> &args) const
{
    if (testSink()) {
        testSink()(event, type, args);
        return;
    }
    if (!entry_)
        return;
    auto entry = reinterpret_cast<ReportEntry>(entry_);
    // The events carry at most four texts; the list closes with 0.
    const char *a[4] = {};
    for (size_t i = 0; i < args.size() && i < 4; ++i)
        a[i] = args[i].c_str();
    switch (args.size()) {
    case 0: entry(kDiagnosticSource, event, type, 0); break;
    case 1: entry(kDiagnosticSource, event, type, kArgumentText, a[0], 0); break;
    case 2: entry(kDiagnosticSource, event, type, kArgumentText, a[0], kArgumentText, a[1], 0); break;
    case 3:
        entry(kDiagnosticSource, event, type, kArgumentText, a[0], kArgumentText, a[1], kArgumentText, a[2], 0);
        break;
    default:
        entry(kDiagnosticSource, event, type, kArgumentText, a[0], kArgumentText, a[1], kArgumentText, a[2],
              kArgumentText, a[3], 0);
        break;
    }
}
