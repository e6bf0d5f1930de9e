// The UI provider: the installed one, and the terminal provider that stands
// in when a program installs none (or leaves members null). The terminal
// provider talks to /dev/tty so that prompts work with redirected standard
// streams; without a terminal, messages go to stderr and prompts answer
// "cancel".
#include "krb5/os/ui.h"

#include <kavtec/kvkrb5_status.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <termios.h>
#include <utility>
#include <unistd.h>

namespace kavtec::krb5::ui {

namespace {

// An open /dev/tty, closed on scope exit.
class Terminal {
public:
    Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    void write(std::string_view text) const
    {
        while (!text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            text.remove_prefix(size_t(n));
        }
    }

    // One line without its newline, at most capacity - 1 bytes kept (the rest
    // of a longer line is read and dropped). False at end of input before
    // any newline.
    bool readLine(char *out, size_t capacity, size_t &length) const
    {
        length = 0;
        for (;;) {
            char c;
            const ssize_t n = ::read(fd_, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            if (c == '\n' || c == '\r')
                break;
            if (length + 1 < capacity)
                out[length++] = c;
        }
        out[length] = '\0';
        return true;
    }

    bool readLine(std::string &out) const
    {
        char line[1024];
        size_t length;
        if (!readLine(line, sizeof line, length))
            return false;
        out.assign(line, length);
        return true;
    }

private:
    int fd_;
};

// A password read key by key with echo off. Line editing stays with the
// terminal's own erase and kill keys; the interrupt and quit keys (and end
// of input on an empty line) cancel the prompt instead of raising a signal,
// so the terminal's settings always come back, on every path.
class SecretInput {
public:
    explicit SecretInput(int fd) : fd_(fd)
    {
        if (::tcgetattr(fd_, &saved_) != 0)
            return;
        struct termios quiet = saved_;
        quiet.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG);
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~SecretInput()
    {
        if (active_)
            ::tcsetattr(fd_, TCSANOW, &saved_);
    }
    SecretInput(const SecretInput &) = delete;
    SecretInput &operator=(const SecretInput &) = delete;

    bool active() const { return active_; }

    // Reads up to Enter: true with the text (at most capacity - 1 bytes
    // kept), false when cancelled.
    bool read(char *out, size_t capacity, size_t &length) const
    {
        length = 0;
        auto is = [&](char c, int slot) { return saved_.c_cc[slot] != _POSIX_VDISABLE && c == char(saved_.c_cc[slot]); };
        for (;;) {
            char c;
            const ssize_t n = ::read(fd_, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || is(c, VINTR) || is(c, VQUIT) || (is(c, VEOF) && length == 0))
                return false;
            if (c == '\n' || c == '\r')
                break;
            if (is(c, VERASE) || c == 0x7f || c == 0x08) {
                if (length > 0)
                    out[--length] = '\0';
            } else if (is(c, VKILL)) {
                explicit_bzero(out, length);
                length = 0;
            } else if (!is(c, VEOF) && length + 1 < capacity) {
                out[length++] = c;
            }
        }
        out[length] = '\0';
        return true;
    }

private:
    int fd_;
    struct termios saved_ = {};
    bool active_ = false;
};

int32_t terminalMessageBox(void *, uint32_t, const char *text, const char *caption, uint32_t style)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    const uint32_t buttons = style & 0xF;
    if (buttons == K5UI_MB_OK)
        return K5UI_IDOK;
    const bool yesNo = buttons == K5UI_MB_YESNO;
    Terminal tty;
    std::string answer;
    if (!tty.open())
        return yesNo ? K5UI_IDNO : K5UI_IDCANCEL;
    tty.write(yesNo ? "[y/N] " : "OK? [y/N] ");
    const bool yes = tty.readLine(answer) && !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
    if (yesNo)
        return yes ? K5UI_IDYES : K5UI_IDNO;
    return yes ? K5UI_IDOK : K5UI_IDCANCEL;
}

int32_t terminalReadPassword(void *, uint32_t, const char *principal, char *buffer, int32_t size,
                             int32_t *length, const char *, int32_t)
{
    *length = 0;
    buffer[0] = '\0';
    Terminal tty;
    if (!tty.open())
        return K5_E_CANCELED;
    size_t got = 0;
    bool ok;
    {
        // Echo goes off before the prompt shows, so that nothing typed in
        // answer to the prompt is ever echoed or discarded.
        SecretInput input(tty.fd());
        if (!input.active())
            return K5_E_CANCELED;
        tty.write(std::string("Password for ") + (principal ? principal : "(Unknown)") + ": ");
        ok = input.read(buffer, size_t(size), got);
    }
    tty.write("\n");
    if (!ok) {
        explicit_bzero(buffer, size_t(size));
        return K5_E_CANCELED;
    }
    *length = int32_t(got);
    return 0;
}

// Asks until an answer is given; the default (proposal) answers an empty
// line. False at end of input.
bool ask(const Terminal &tty, const std::string &prompt, const char *proposal, std::string &answer)
{
    for (;;) {
        std::string text = prompt;
        if (proposal != nullptr && proposal[0] != '\0')
            text += std::string(" [") + proposal + "]";
        tty.write(text + ": ");
        if (!tty.readLine(answer))
            return false;
        if (answer.empty() && proposal != nullptr)
            answer = proposal;
        if (!answer.empty())
            return true;
    }
}

int32_t terminalInitialConfig(void *, K5UiInitialConfig *dialog)
{
    Terminal tty;
    if (!tty.open())
        return K5_E_CANCELED;
    tty.write("Initial configuration\n"
              "Since this is the first time you are using Lumetra Kavtec your user settings are not "
              "configured.  Please verify that the Principal and Realm names are correct.\n");
    std::string principal, realm;
    if (!ask(tty, "Default principal", dialog->proposedPrincipal, principal))
        return K5_E_CANCELED;
    if (dialog->realmCount > 0) {
        std::string list = "Configured realms:";
        for (int32_t i = 0; i < dialog->realmCount; ++i)
            list += std::string(" ") + dialog->realms[i];
        tty.write(list + "\n");
    }
    for (;;) {
        if (!ask(tty, "Default realm", dialog->proposedRealm, realm))
            return K5_E_CANCELED;
        if (dialog->realmCount <= 0)
            break;
        // A choice from the configured realms, as a drop-down list allows.
        bool known = false;
        for (int32_t i = 0; i < dialog->realmCount && !known; ++i)
            if (realm == dialog->realms[i])
                known = true;
        if (known)
            break;
        tty.write("That realm is not configured.\n");
    }
    std::snprintf(dialog->principal, sizeof dialog->principal, "%s", principal.c_str());
    std::snprintf(dialog->realm, sizeof dialog->realm, "%s", realm.c_str());
    return 0;
}

int32_t terminalCenterWindow(void *, uint32_t, uint32_t) { return 0; }

constexpr K5UiProvider kTerminal = {nullptr, terminalMessageBox, terminalReadPassword, terminalInitialConfig,
                                    terminalCenterWindow, nullptr, nullptr, nullptr};

struct Geometry {
    int32_t screenWidth = 0, screenHeight = 0, borderWidth = 0, captionHeight = 0;
    K5UiRect window = {};
    bool onReference = false; // false: centre on the screen
    K5UiRect reference = {};
};

// The top left corner that centres the window on the reference window's
// part of the screen (or on the screen), no further up or left than the
// reference's border and caption, and on the screen wherever it fits.
std::pair<int32_t, int32_t> centredOrigin(const Geometry &g)
{
    const int64_t W = g.screenWidth, H = g.screenHeight;
    const int64_t w = int64_t(g.window.right) - g.window.left, h = int64_t(g.window.bottom) - g.window.top;
    int64_t left = 0, top = 0, right = W, bottom = H;
    if (g.onReference) {
        left = std::max<int64_t>(g.reference.left, 0);
        top = std::max<int64_t>(g.reference.top, 0);
        right = std::min<int64_t>(g.reference.right, W);
        bottom = std::min<int64_t>(g.reference.bottom, H);
    }
    int64_t x = left + (right - left - w) / 2;
    int64_t y = top + (bottom - top - h) / 2;
    x = std::max<int64_t>({x, left + g.borderWidth, 0});
    y = std::max<int64_t>({y, top + g.captionHeight, 0});
    if (x + w > W)
        x = w >= W ? 0 : W - w;
    if (y + h > H)
        y = h >= H ? 0 : H - h;
    return {int32_t(x), int32_t(y)};
}

std::mutex providerMutex;
K5UiProvider installed = kTerminal;

K5UiProvider current()
{
    std::lock_guard g(providerMutex);
    return installed;
}

} // namespace

int32_t messageBox(uint32_t owner, const char *text, const char *caption, uint32_t style)
{
    const K5UiProvider p = current();
    return p.messageBox ? p.messageBox(p.context, owner, text, caption, style)
                        : terminalMessageBox(nullptr, owner, text, caption, style);
}

int32_t readPassword(uint32_t owner, const char *principal, char *buffer, int32_t size, int32_t *length,
                     const char *helpFile, int32_t helpTopic)
{
    const K5UiProvider p = current();
    return p.readPassword ? p.readPassword(p.context, owner, principal, buffer, size, length, helpFile, helpTopic)
                          : terminalReadPassword(nullptr, owner, principal, buffer, size, length, helpFile, helpTopic);
}

int32_t initialConfig(K5UiInitialConfig &dialog)
{
    const K5UiProvider p = current();
    return p.initialConfig ? p.initialConfig(p.context, &dialog) : terminalInitialConfig(nullptr, &dialog);
}

int32_t centerWindow(uint32_t reference, uint32_t window)
{
    const K5UiProvider p = current();
    if (p.screenMetrics && p.windowRect && p.moveWindow) {
        Geometry g;
        if (p.screenMetrics(p.context, &g.screenWidth, &g.screenHeight, &g.borderWidth, &g.captionHeight) == 0)
            return 0;
        int32_t minimized = 0;
        if (p.windowRect(p.context, window, &g.window, &minimized) == 0)
            return 0;
        minimized = 0;
        g.onReference = reference != 0 && p.windowRect(p.context, reference, &g.reference, &minimized) != 0 &&
                        minimized == 0;
        const auto [x, y] = centredOrigin(g);
        return p.moveWindow(p.context, window, x, y);
    }
    return p.centerWindow ? p.centerWindow(p.context, reference, window)
                          : terminalCenterWindow(nullptr, reference, window);
}

} // namespace kavtec::krb5::ui

extern "C" {

KVKRB5_API void k5osSetUiProvider(const K5UiProvider *provider) noexcept
{
    std::lock_guard g(kavtec::krb5::ui::providerMutex);
    kavtec::krb5::ui::installed = provider ? *provider : kavtec::krb5::ui::kTerminal;
}

KVKRB5_API int32_t k5osCenterWindow(uint32_t reference, uint32_t window) noexcept
{
    return kavtec::krb5::ui::centerWindow(reference, window);
}

} // extern "C"
