// Apply of the Synchronize page, without widgets: validation, the settings
// store and the service operations for the three modes.
#pragma once

#include <string>

#include "clocksync/service/service_control.h"

namespace kavtec::lcs {

struct PageSettings {
    std::string accuracyText; // as typed in 1008
    bool automatic = false;   // 1005
    bool continuous = false;  // 1007 (else 1006)
    std::string primaryAddress, secondaryAddress; // 1021, 1023 as typed
    bool primaryNtp = false, primaryTime = false, secondaryNtp = false, secondaryTime = false;
};

enum class ApplyResult {
    Applied,
    AccuracyOutOfRange, // string 2024 with 10 and 5000; nothing written
    StoreNotWritable,   // string 2011; nothing written
    ServiceFailed,      // 2013 (access denied, with the number) or 2012 (with the program path);
                        // the servers were still written; 1005 is to be unchecked
};

struct ApplyOutcome {
    ApplyResult result = ApplyResult::Applied;
    ServiceOutcome service;
};

constexpr unsigned kAccuracyMinimum = 10;
constexpr unsigned kAccuracyMaximum = 5000;

// The accuracy typed, when it is a whole number in 10..5000.
bool parseAccuracy(const std::string &text, unsigned &out);

ApplyOutcome applySettings(const PageSettings &page, ServiceControl &service);

} // namespace kavtec::lcs
