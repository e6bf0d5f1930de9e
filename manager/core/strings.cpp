#include "manager/core/strings.h"

#include <unordered_map>

namespace kvkapps {

namespace {

const std::unordered_map<int, const char *> &table()
{
    static const std::unordered_map<int, const char *> texts = {
        // Status texts of the commands and popups.
        {99, "Closes window and exits; quits program"},
        {100, "Displays program information"},
        {101, "Authenticates principal and initializes storage"},
        {104, "Erases tickets in current principal profile"},
        {105, "Changes the current principal's password with the security server"},
        {106, "Configures new and existing realms and hosts"},
        {107, "Displays help contents"},
        {111, "Shows or hides the toolbar"},
        {114, "Requests a service ticket for a particular host"},
        {115, "Create new principal profile"},
        {116, "Remove principal profile"},
        {117, "Clear all tickets in all profiles"},
        {118, "Clear all tickets in all profiles when Lumetra Kavtec Manager shuts down"},
        {119, "Imports a principal profile from a file"},
        {120, "Configure user preferences"},
        {121, "Sets automatic renewal, the tray, start at login and the tickets other programs see"},
        {330, "Context-sensitive help"},
        {300, "Manage credentials"},
        {301, "Choose alternate views"},
        {302, "Choose alternate tools"},
        {303, "Set user defaults and change realms configuration"},
        {304, "Access help"},
        {305, "Move, size or close window"},
        {61440, "Changes the window size"},
        {61456, "Changes the window position"},
        {61472, "Reduces the window to an icon"},
        {61488, "Enlarges the window to full size"},
        {61536, "Closes the window and quits Lumetra Kavtec Manager"},
        {61728, "Restores the window to normal size"},
        {61744, "Activates task list"},
        // Media names, questions, titles, columns.
        {313, "File"},
        {314, "Memory"},
        {317, "Do you want to clear the tickets in this profile?"},
        {318, "Clear tickets"},
        {319, "Authenticate"},
        {322, "What's This?"},
        {350, "Valid From"},
        {351, "Valid Until"},
        {352, "Service"},
        {353, "Hidden Profiles"},
        {355, "The storage specified is not valid."},
        {356, "Open Storage "},
        {357, "Do you want to clear all tickets in all profiles?"},
        {358, "Clear All Tickets"},
        {361, "Do you want to remove this profile?"},
        {362, "Remove Profile"},
        {363, "Create New Profile"},
        {364, "This storage already exists."},
        {366, "You cannot remove the active profile."},
        {367, "Import Profile"},
        {368, "Property"},
        {369, "Saved Defaults"},
        {370, "Active Defaults"},
        {371, "Storage Name"},
        {372, "Error opening Storage"},
        {373, "The realm associated with this profile no longer exists. This profile will be deleted."},
        {374, "Storage Media"},
        {375, "Principal"},
        {376, "Realm"},
        {398, "This profile is invalid so it cannot be set active."},
        {399, "Set Active"},
        {402, "The storage name specified is invalid. \nVerify that the filename and path are correct."},
        {408, "The storage name you entered is not the same as the one you previously entered."},
        {409, "You password was successfully changed."},
        {410, "Change Password"},
        {411, "New password and verification entry do not match."},
        {412, "The realm associated with the default principal profile is invalid.\n You need to restart the "
              "Lumetra Kavtec Manager."},
        // Templates of the About box.
        {40, "Version %s"},
        {41, "Version %s"},
    };
    return texts;
}

} // namespace

QString loadText(int id)
{
    const auto &t = table();
    const auto it = t.find(id);
    // Texts are at most 255 characters, as the loader's buffer holds.
    return it == t.end() ? QString() : QString::fromUtf8(it->second).left(255);
}

} // namespace kvkapps
