// Diagnostic events of the localization support: source 43, every argument
// a text. They go through the event log's QNReportEvent, found at run time
// in libjournal32.so; without that library they are dropped.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum DiagnosticEvent : unsigned {
    kLanguageFileFound = 37000,
    kLanguageFileMissingHere = 37001,
    kNoLanguageFile = 37002,
    kLanguageVersionMismatch = 37003,
    kLanguageModuleLoaded = 37004,
    kLanguageModuleLoadFailed = 37005,
    kDirectoryFromRegistry = 37006,
    kLanguageFromRegistry = 37007,
};

constexpr unsigned kDiagnosticSource = 43;
constexpr unsigned kEventTypeError = 1;
constexpr unsigned kEventTypeDebug = 0x8000;

class DiagnosticReporter {
public:
    // Loads libjournal32.so and takes QNReportEvent; false when it is absent.
    bool open();
    // Releases the library; later reports are dropped.
    void close();
    void report(unsigned event, unsigned type, const std::vector<std::string> &arguments) const;
    ~DiagnosticReporter() { close(); }

private:
    void *library_ = nullptr;
    void *entry_ = nullptr;
};

// Tests see every report here instead of (not in addition to) the log.
using DiagnosticSink = std::function<void(unsigned event, unsigned type, const std::vector<std::string> &)>;
void setDiagnosticSinkForTests(DiagnosticSink sink);
