// A second (third, ...) process for the cache tests. It inherits the test's
// private desktop through the environment, loads the configuration, attaches
// the notification block, and then runs one command per line of standard
// input, answering one line each:
//
//   attach                              -> "0" or the code of attaching the memory caches
//   init TYPE NAME                      -> code of initializing the cache for alice@R1
//   store TYPE NAME COUNT TAG           -> "stored S busy B other O" (credentials TAG-0 ... TAG-COUNT-1)
//   storeloop TYPE NAME TAG             -> "started", then stores TAG-0, TAG-1, ... until killed
//   storebig TYPE NAME SIZE             -> "started", then the code of storing "big" with a SIZE-byte ticket
//   list TYPE NAME ROUNDS               -> "bad B" (listings not ending with 185 or holding a foreign record)
//   count TYPE NAME                     -> "CODE COUNT" (the code that ended the sequence)
//   hosts TYPE NAME                     -> the server hosts of the sequence, space-separated
//   getprinc TYPE NAME                  -> "CODE PRINCIPAL"
//   register WINDOW MESSAGE TYPE NAME   -> the result of k5ccRegisterNotify
//   ctxinfo                             -> "PRINCIPAL REALM CACHE TYPE" of a context made with no arguments
//   tmpdefault PRINCIPAL REALM          -> code of making PRINCIPAL@REALM's context the temporary default
//   quit
#include <kavtec/kvkrb5.h>

#include "ccache/creds.h"
#include "krb5/config/config.h"
#include "krb5/ccache/ccache.h"
#include "krb5/startup/startup.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

using namespace kavtec;

namespace {

// A handle for alice@R1's cache NAME of TYPE; null with *rc set on failure.
CCache *open(int type, const std::string &name, int32_t *rc, Ctx **ctxOut = nullptr) {
    Ctx *ctx = nullptr;
    *rc = k5CtxInit(0, "alice", "R1", name.c_str(), type, &ctx);
    if (*rc != 0) return nullptr;
    CCache *cache = nullptr;
    *rc = k5ccResolveInternal(ctx, &cache);
    if (ctxOut != nullptr) *ctxOut = ctx;
    else k5CtxFree(ctx);
    return cache;
}

test::CredRecipe specFor(const std::string &tag, int i) {
    test::CredRecipe recipe;
    recipe.serverHost = tag + "-" + std::to_string(i);
    recipe.ticket = std::string(100, static_cast<char>('a' + i % 26));
    return recipe;
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    krb5::connectParts();
    if (krb5::config::load(false) != 0) {
        std::printf("config %s\n", krb5::config::lastLoadError().c_str());
        return 2;
    }
    krb5::notifyAttach();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, name, tag;
        int type = 0;
        in >> command;
        int32_t rc = 0;
        if (command == "quit") break;
        if (command == "attach") {
            std::printf("%d\n", krb5::ccache::memoryAttach());
        } else if (command == "init") {
            in >> type >> name;
            Ctx *ctx = nullptr;
            CCache *cache = open(type, name, &rc, &ctx);
            if (cache != nullptr) rc = k5ccInitialize(ctx, cache);
            k5ccClose(&cache);
            k5CtxFree(ctx);
            std::printf("%d\n", rc);
        } else if (command == "store") {
            int count = 0;
            in >> type >> name >> count >> tag;
            CCache *cache = open(type, name, &rc);
            int stored = 0, busy = 0, other = 0;
            for (int i = 0; cache != nullptr && i < count; ++i) {
                const test::CredRecipe recipe = specFor(tag, i);
                test::OwnedCreds creds(recipe);
                const int32_t r = k5ccStoreCred(cache, &creds.c);
                if (r == 0) ++stored;
                else if (r == 183) ++busy;
                else ++other;
            }
            if (cache == nullptr) other = count;
            k5ccClose(&cache);
            std::printf("stored %d busy %d other %d\n", stored, busy, other);
        } else if (command == "storeloop") {
            in >> type >> name >> tag;
            CCache *cache = open(type, name, &rc);
            std::printf("started\n");
            for (int i = 0; cache != nullptr; ++i) {
                test::OwnedCreds creds(specFor(tag, i));
                k5ccStoreCred(cache, &creds.c);
            }
        } else if (command == "storebig") {
            int size = 0;
            in >> type >> name >> size;
            CCache *cache = open(type, name, &rc);
            test::CredRecipe recipe;
            recipe.serverHost = "big";
            recipe.ticket = std::string(static_cast<size_t>(size), 'x');
            test::OwnedCreds creds(recipe);
            std::printf("started\n");
            if (cache != nullptr) rc = k5ccStoreCred(cache, &creds.c);
            k5ccClose(&cache);
            std::printf("%d\n", rc);
        } else if (command == "list") {
            int rounds = 0;
            in >> type >> name >> rounds;
            CCache *cache = open(type, name, &rc);
            int bad = cache == nullptr ? rounds : 0;
            for (int r = 0; cache != nullptr && r < rounds; ++r) {
                int32_t end = 0;
                const auto hosts = test::listServerHosts(cache, &end);
                bool foreign = false;
                for (const auto &h : hosts) foreign = foreign || h.find('-') == std::string::npos;
                if (end != 185 || foreign) ++bad;
            }
            k5ccClose(&cache);
            std::printf("bad %d\n", bad);
        } else if (command == "count" || command == "hosts") {
            in >> type >> name;
            CCache *cache = open(type, name, &rc);
            int32_t end = rc;
            std::vector<std::string> hosts;
            if (cache != nullptr) hosts = test::listServerHosts(cache, &end);
            k5ccClose(&cache);
            if (command == "count") {
                std::printf("%d %zu\n", end, hosts.size());
            } else {
                std::string all;
                for (const auto &h : hosts) all += h + " ";
                std::printf("%s\n", all.c_str());
            }
        } else if (command == "getprinc") {
            in >> type >> name;
            CCache *cache = open(type, name, &rc);
            Principal *p = nullptr;
            char *text = nullptr;
            if (cache != nullptr) rc = k5ccGetPrincipal(cache, &p);
            if (p != nullptr) k5UnparseName(p, &text);
            std::printf("%d %s\n", rc, text != nullptr ? text : "-");
            k5Free(text);
            k5FreePrincipal(p);
            k5ccClose(&cache);
        } else if (command == "register") {
            unsigned window = 0, message = 0;
            in >> window >> message >> type >> name;
            std::printf("%d\n", k5ccRegisterNotify(1, window, message, 7, 9, name.c_str(), type));
        } else if (command == "tmpdefault") {
            std::string principal, realm;
            in >> principal >> realm;
            Ctx *ctx = nullptr;
            rc = k5CtxInit(0, principal.c_str(), realm.c_str(), nullptr, 2, &ctx);
            if (rc == 0) rc = k5CtxSetAsTmpDefault(ctx);
            k5CtxFree(ctx);
            std::printf("%d\n", rc);
        } else if (command == "ctxinfo") {
            Ctx *ctx = nullptr;
            rc = k5CtxInit(0, nullptr, nullptr, nullptr, 0, &ctx);
            if (rc != 0) std::printf("error %d\n", rc);
            else std::printf("%s %s %s %d\n", ctx->principal_name, ctx->realm->name, ctx->cache_name, ctx->cache_type);
            k5CtxFree(ctx);
        } else {
            std::printf("unknown\n");
        }
    }
    krb5::shmCachesDetach();
    krb5::notifyDetach();
    krb5::config::unload();
    return 0;
}
