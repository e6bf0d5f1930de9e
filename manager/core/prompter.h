// How the core asks the user: message boxes by text and caption, and the
// library's error texts. The widgets provide it; tests give a scripted one.
#pragma once

#include <QString>

#include <cstdint>

namespace kvkapps {

class Prompter {
public:
    virtual ~Prompter() = default;
    // style: K5UI_MB_* bits; returns K5UI_ID*.
    virtual int message(const QString &text, const QString &caption, uint32_t style) = 0;
    // The library's message box for a code (nothing for 0 and 104).
    virtual void errorMessage(int32_t code) = 0;
};

} // namespace kvkapps
