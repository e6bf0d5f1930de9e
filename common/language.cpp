#include "common/language.h"

#include "common/diagnostics.h"
#include "platform/registry/registry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace {

struct LanguageState {
    Module base;
    std::unique_ptr<ResourceModule> resource;
    std::string code;
    bool japanese = false;
};

// Never destroyed: a module releases its language resources from its unload
// function, which may run after the module's static destructors.
LanguageState &state()
{
    static LanguageState &s = *new LanguageState;
    return s;
}

std::mutex &stateLock()
{
    static std::mutex &m = *new std::mutex;
    return m;
}

bool fileExists(const std::string &path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string upper(std::string text)
{
    for (char &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Language and country -> the abbreviated language name of the desktop's
// language (ISO 639 letters and a letter for the variant).
struct LocaleCode {
    const char *locale;
    const char *code;
};
constexpr LocaleCode kLocaleCodes[] = {
    {"de_DE", "DEU"}, {"de_AT", "DEA"}, {"de_CH", "DES"}, {"de_LU", "DEL"}, {"de_LI", "DEC"},
    {"en_US", "ENU"}, {"en_GB", "ENG"}, {"en_AU", "ENA"}, {"en_CA", "ENC"}, {"en_NZ", "ENZ"},
    {"en_IE", "ENI"}, {"fr_FR", "FRA"}, {"fr_BE", "FRB"}, {"fr_CA", "FRC"}, {"fr_CH", "FRS"},
    {"fr_LU", "FRL"}, {"it_IT", "ITA"}, {"it_CH", "ITS"}, {"es_ES", "ESN"}, {"es_MX", "ESM"},
    {"nl_NL", "NLD"}, {"nl_BE", "NLB"}, {"pt_BR", "PTB"}, {"pt_PT", "PTG"}, {"sv_SE", "SVE"},
    {"nb_NO", "NOR"}, {"nn_NO", "NON"}, {"da_DK", "DAN"}, {"fi_FI", "FIN"}, {"is_IS", "ISL"},
    {"ja_JP", "JPN"}, {"ko_KR", "KOR"}, {"zh_CN", "CHS"}, {"zh_TW", "CHT"}, {"zh_HK", "ZHH"},
    {"ru_RU", "RUS"}, {"pl_PL", "PLK"}, {"cs_CZ", "CSY"}, {"sk_SK", "SKY"}, {"hu_HU", "HUN"},
    {"tr_TR", "TRK"}, {"el_GR", "ELL"}, {"sl_SI", "SLV"}, {"hr_HR", "HRV"}, {"ro_RO", "ROM"},
    {"uk_UA", "UKR"}, {"he_IL", "HEB"}, {"ar_SA", "ARA"}, {"ca_ES", "CAT"}, {"eu_ES", "EUQ"},
};
// A language without its country takes its main variant.
constexpr LocaleCode kLanguageCodes[] = {
    {"de", "DEU"}, {"en", "ENU"}, {"fr", "FRA"}, {"it", "ITA"}, {"es", "ESN"}, {"nl", "NLD"},
    {"pt", "PTG"}, {"sv", "SVE"}, {"nb", "NOR"}, {"no", "NOR"}, {"da", "DAN"}, {"fi", "FIN"},
    {"ja", "JPN"}, {"ko", "KOR"}, {"zh", "CHS"}, {"ru", "RUS"}, {"pl", "PLK"}, {"cs", "CSY"},
    {"hu", "HUN"}, {"tr", "TRK"}, {"el", "ELL"},
};

std::string registryLanguage(std::string &valuePath)
{
    std::unique_ptr<kavtec::reg::Store> store;
    if (kavtec::reg::Store::open(kavtec::reg::Scope::User, store) != kavtec::reg::Status::Ok)
        return {};
    kavtec::reg::Value value;
    if (store->getValue("Software\\Lumetra", "Language", value) != kavtec::reg::Status::Ok)
        return {};
    if ((value.type != kavtec::reg::REG_SZ && value.type != kavtec::reg::REG_EXPAND_SZ) || value.data.empty() ||
        value.data.size() > 16)
        return {};
    std::string text(reinterpret_cast<const char *>(value.data.data()),
                     strnlen(reinterpret_cast<const char *>(value.data.data()), value.data.size()));
    valuePath = "Software\\Lumetra\\Language";
    return text;
}

// The folder named for `fileName` under FileDest, with its "/" appended.
std::string registryDirectory(const std::string &fileName, const DiagnosticReporter &events)
{
    std::unique_ptr<kavtec::reg::Store> store;
    if (kavtec::reg::Store::open(kavtec::reg::Scope::Machine, store) != kavtec::reg::Status::Ok)
        return {};
    std::string directory;
    if (store->getString("Software\\Lumetra\\Setup\\QNS\\FileDest", fileName, directory) !=
            kavtec::reg::Status::Ok ||
        directory.empty())
        return {};
    if (directory.back() != '/' && directory.back() != '\\')
        directory += '/';
    events.report(kDirectoryFromRegistry, kEventTypeDebug, {fileName, directory});
    return directory;
}

} // namespace

std::string messagesLocale()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

std::string languageCodeOfLocale(const std::string &locale)
{
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return "ENU";
    for (const auto &entry : kLocaleCodes)
        if (name == entry.locale)
            return entry.code;
    std::string language = name.substr(0, name.find('_'));
    for (const auto &entry : kLanguageCodes)
        if (language == entry.locale)
            return entry.code;
    // Another language: its two letters and the country's first letter.
    auto underscore = name.find('_');
    std::string code = upper(language.substr(0, 2));
    if (code.size() < 2)
        return "ENU";
    code += underscore != std::string::npos && underscore + 1 < name.size() ? upper(name.substr(underscore + 1, 1))
                                                                            : code.substr(0, 1);
    return code;
}

int LoadLanguageResources(const Module &module, const char *prefix)
{
    std::lock_guard<std::mutex> guard(stateLock());
    LanguageState &s = state();
    s.resource.reset();
    s.base = module;

    DiagnosticReporter events;
    events.open();

    std::string code = upper(languageCodeOfLocale(messagesLocale()));
    std::string valuePath;
    std::string fromRegistry = registryLanguage(valuePath);
    if (!fromRegistry.empty()) {
        code = upper(fromRegistry.substr(0, 15));
        events.report(kLanguageFromRegistry, kEventTypeDebug, {code, valuePath});
    }
    s.code = code;
    // The desktop's own language decides the fonts, as the code page did.
    s.japanese = languageCodeOfLocale(messagesLocale()) == "JPN";
    bool english = (code.size() > 0 && code[0] == 'E') || (code.size() > 1 && code[1] == 'N');

    std::string filePrefix = prefix ? prefix : "";
    std::string moduleDirectory = module.directory();
    struct Candidate {
        std::string fileName;
        bool twoLetter;
    };
    const Candidate candidates[] = {
        {filePrefix + code.substr(0, 2) + ".nlr", true},
        {filePrefix + code + ".nlr", false},
    };
    std::string found;
    bool foundTwoLetter = false;
    for (const auto &candidate : candidates) {
        if (!found.empty())
            break;
        std::string directory = registryDirectory(candidate.fileName, events);
        if (directory.empty())
            directory = moduleDirectory + "NLR/";
        for (const std::string &folder : {directory, moduleDirectory}) {
            std::string path = folder + candidate.fileName;
            if (fileExists(path)) {
                found = path;
                foundTwoLetter = candidate.twoLetter;
                events.report(kLanguageFileFound, kEventTypeDebug, {path});
                break;
            }
            if (!english)
                events.report(kLanguageFileMissingHere, kEventTypeDebug, {path});
        }
    }

    if (found.empty()) {
        if (!english)
            events.report(kNoLanguageFile, kEventTypeDebug, {candidates[0].fileName});
    } else {
        if (foundTwoLetter)
            s.code = code.substr(0, 2);
        auto loaded = std::make_unique<ResourceModule>();
        std::string error;
        if (!readLanguageModule(found, *loaded, error)) {
            events.report(kLanguageModuleLoadFailed, kEventTypeError, {found});
        } else {
            events.report(kLanguageModuleLoaded, kEventTypeDebug, {found, found.substr(0, found.find_last_of('/') + 1)});
            if (loaded->fileVersion == module.fileVersion) {
                s.resource = std::move(loaded);
            } else {
                events.report(kLanguageVersionMismatch, kEventTypeError,
                              {found, versionText(loaded->fileVersion), module.path, versionText(module.fileVersion)});
            }
        }
    }
    events.close();
    return 1;
}

void ReleaseLanguageResources()
{
    std::lock_guard<std::mutex> guard(stateLock());
    state().resource.reset();
}

const ResourceModule *GetResourceModule()
{
    std::lock_guard<std::mutex> guard(stateLock());
    return state().resource.get();
}

void GetLanguageCode(char *buffer, int maxLength)
{
    if (!buffer || maxLength <= 0)
        return;
    std::lock_guard<std::mutex> guard(stateLock());
    std::string code = state().resource ? state().code : std::string("en");
    size_t n = std::min(code.size(), size_t(maxLength - 1));
    std::memcpy(buffer, code.data(), n);
    buffer[n] = '\0';
}

std::optional<std::string> ResourceString(unsigned id)
{
    std::lock_guard<std::mutex> guard(stateLock());
    const auto &resource = state().resource;
    if (!resource)
        return std::nullopt;
    auto it = resource->strings.find(id);
    if (it == resource->strings.end())
        return std::nullopt;
    return it->second;
}

bool IsJapaneseLanguage()
{
    std::lock_guard<std::mutex> guard(stateLock());
    return state().japanese;
}
