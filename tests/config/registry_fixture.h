// A private desktop for one test: temporary machine and user registry
// folders and runtime directory, configurations imported from .reg text,
// and a UI provider that records what the library shows.
#pragma once

#include "peers/desktop_objects.h"

#include <kavtec/kvkrb5.h>

#include "krb5/config/config.h"
#include "krb5/startup/startup.h"
#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kavtec::test {

inline std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::filesystem::path fixturePath(const std::string &name)
{
    return std::filesystem::path(KAVTEC_SOURCE_DIR) / "tests/config/fixtures" / name;
}

// Applies REGEDIT4 text to the two scopes of the current environment.
inline void importRegText(const std::string &text)
{
    std::vector<reg::RegOperation> ops;
    reg::RegParseError error;
    ASSERT_TRUE(reg::parseRegText(text, ops, error)) << "line " << error.line << ": " << error.message;
    std::unique_ptr<reg::Store> stores[2];
    for (const auto &op : ops) {
        auto &store = stores[op.scope == reg::Scope::Machine ? 0 : 1];
        if (!store) {
            ASSERT_EQ(reg::Store::open(op.scope, store), reg::Status::Ok);
        }
        switch (op.kind) {
        case reg::RegOperation::Kind::CreateKey: store->createKey(op.key); break;
        case reg::RegOperation::Kind::DeleteKey: store->deleteKey(op.key); break;
        case reg::RegOperation::Kind::SetValue: store->setValue(op.key, op.name, op.type, op.data); break;
        case reg::RegOperation::Kind::DeleteValue: store->deleteValue(op.key, op.name); break;
        }
    }
}

inline void importFixture(const std::string &name) { importRegText(readFile(fixturePath(name))); }

inline std::unique_ptr<reg::Store> openStore(reg::Scope scope)
{
    std::unique_ptr<reg::Store> store;
    EXPECT_EQ(reg::Store::open(scope, store), reg::Status::Ok);
    return store;
}

// What the recording provider saw and how it answers.
struct RecordedUi {
    struct Message {
        std::string text, caption;
        uint32_t style;
    };
    std::vector<Message> messages;
    int initialConfigCalls = 0;
    std::string proposedPrincipal, proposedRealm;
    std::vector<std::string> realms;
    // The answer to the initial configuration: empty principal = cancel.
    std::string answerPrincipal, answerRealm;

    static RecordedUi &get()
    {
        static RecordedUi ui;
        return ui;
    }

    static int32_t messageBox(void *, uint32_t, const char *text, const char *caption, uint32_t style)
    {
        get().messages.push_back({text ? text : "", caption ? caption : "", style});
        return K5UI_IDOK;
    }

    static int32_t initialConfig(void *, K5UiInitialConfig *d)
    {
        RecordedUi &ui = get();
        ++ui.initialConfigCalls;
        ui.proposedPrincipal = d->proposedPrincipal ? d->proposedPrincipal : "";
        ui.proposedRealm = d->proposedRealm ? d->proposedRealm : "";
        ui.realms.assign(d->realms, d->realms + d->realmCount);
        if (ui.answerPrincipal.empty())
            return 104;
        snprintf(d->principal, sizeof d->principal, "%s", ui.answerPrincipal.c_str());
        snprintf(d->realm, sizeof d->realm, "%s", ui.answerRealm.c_str());
        return 0;
    }

    static void install()
    {
        get() = RecordedUi();
        K5UiProvider p = {};
        p.messageBox = &RecordedUi::messageBox;
        p.initialConfig = &RecordedUi::initialConfig;
        k5osSetUiProvider(&p);
    }
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kavtec-config-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char *sub : {"machine", "user", "run", "caches"})
            std::filesystem::create_directories(root_ / sub);
        setenv("KAVTEC_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        setenv("KAVTEC_USER_DIR", (root_ / "user").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        setenv("KAVTEC_TEST_CACHES", (root_ / "caches").c_str(), 1);
        RecordedUi::install();
        krb5::connectParts();
    }

    void TearDown() override
    {
        krb5::config::unload();
        k5osSetUiProvider(nullptr);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        removeDesktopObjects();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path root_;
};

} // namespace kavtec::test
