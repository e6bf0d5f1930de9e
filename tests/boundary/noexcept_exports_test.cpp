// Every function a library exports is declared in its public header, and
// its C++ declaration is noexcept: nothing a library throws can reach a C
// caller, and a new export that could is a build-time table row away from
// this test failing.
#include "boundary/export_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>

namespace kavtec::test {
namespace {

// The C functions a shared object defines in its dynamic symbol table.
std::set<std::string> exportedFunctions(const std::string &library)
{
    const std::string command = "nm -D --defined-only '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::set<std::string> names;
    if (!pipe)
        return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        char type = 0;
        char name[900] = {};
        if (std::sscanf(line, "%*s %c %899s", &type, name) != 2 || (type != 'T' && type != 'W'))
            continue;
        std::string symbol = name;
        // C++ names are the standard library's inline instantiations, not
        // the C interface.
        if (symbol.starts_with("_Z"))
            continue;
        symbol = symbol.substr(0, symbol.find('@')); // a version suffix
        names.insert(symbol);
    }
    return names;
}

TEST(NoexceptExports, EveryExportedFunctionIsDeclaredNoexcept)
{
    std::map<std::string, bool> declared;
    for (const auto &d : declaredExports)
        declared[d.name] = d.noexceptDeclared;
    ASSERT_GT(declared.size(), 100U);

    const struct {
        const char *name;
        const char *path;
        size_t atLeast;
    } libraries[] = {
        {"libkvkrb5", KAVTEC_KVKRB5_SO, 150},
        {"libkvcrypto", KAVTEC_KVCRYPTO_SO, 50},
        {"libjournal32", KAVTEC_JOURNAL32_SO, 25},
    };
    for (const auto &library : libraries) {
        SCOPED_TRACE(library.name);
        const auto exported = exportedFunctions(library.path);
        EXPECT_GE(exported.size(), library.atLeast) << "nm -D listed too few functions";
        for (const auto &name : exported) {
            const auto it = declared.find(name);
            if (it == declared.end())
                ADD_FAILURE() << name << " is exported but no public header declares it";
            else
                EXPECT_TRUE(it->second) << name << " is exported without noexcept";
        }
    }
}

} // namespace
} // namespace kavtec::test
