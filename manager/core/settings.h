// The manager's window settings under HKEY_CURRENT_USER
// "SOFTWARE\Lumetra\KAVTEC\KAPPS".
#pragma once

namespace kvkapps {

inline constexpr const char *kSettingsKey = "SOFTWARE\\Lumetra\\KAVTEC\\KAPPS";

struct WindowSettings {
    bool clearOnShutdown = false;
    bool showToolbar = true;
};

// The stored settings: a missing key shows the toolbar; only the exact value
// 1 checks "ClearOnShutdown"; "ShowToolbar" other than 0 or 1 leaves the
// menu's initial state (unchecked).
WindowSettings readWindowSettings();
// Both values as REG_DWORD 1 or 0; failures are ignored.
void writeWindowSettings(const WindowSettings &settings);

} // namespace kvkapps
