// What loading the configuration costs: a whole load (from the copy a load
// saved while the databases stay as they were, and from the two registry
// databases after they changed), a realm lookup in the loaded
// configuration, and a realm update (one transaction and the reload that
// follows it). Beside the first and the third, the peer's library parsing a
// krb5.conf that holds the same configuration and looking up the same
// realm's KDCs, in the same run, the two sides taking turns trial by trial.
// Ratios are peer time / our time (above 1: we are faster), the median of
// the trials' ratios and their range. Runs on a private registry in a
// temporary folder, seeded from tests/config/fixtures/basic.reg.
#include <kavtec/kvkrb5.h>

#include "krb5/config/config.h"
#include "krb5/config/saved_config.h"
#include "krb5/startup/startup.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>
#ifdef KAVTEC_BENCH_PEER
#include "bench/config/peer_config.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

bool seed(const std::filesystem::path &regFile)
{
    std::ifstream in(regFile);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<kavtec::reg::RegOperation> ops;
    kavtec::reg::RegParseError error;
    if (!kavtec::reg::parseRegText(text.str(), ops, error))
        return false;
    std::unique_ptr<kavtec::reg::Store> stores[2];
    for (const auto &op : ops) {
        auto &s = stores[op.scope == kavtec::reg::Scope::Machine ? 0 : 1];
        if (!s && kavtec::reg::Store::open(op.scope, s) != kavtec::reg::Status::Ok)
            return false;
        if (op.kind == kavtec::reg::RegOperation::Kind::SetValue)
            s->setValue(op.key, op.name, op.type, op.data);
        else if (op.kind == kavtec::reg::RegOperation::Kind::CreateKey)
            s->createKey(op.key);
    }
    return true;
}

// What tests/config/fixtures/basic.reg configures, as the peer reads it.
constexpr const char *kPeerConf = R"(# the configuration of basic.reg
[libdefaults]
	default_realm = EXAMPLE.COM
	kdc_timeout = 30
	clockskew = 600
	kdc_default_options = 0
	allow_weak_crypto = true
	default_etypes = des-cbc-crc
	fcache_version = 4
[realms]
	EXAMPLE.COM = {
		kdc = kdc1.example.com
		kdc = kdc2.example.com:8888
		admin_server = admin.example.com
		ticket_lifetime = 3600
	}
	OTHER.ORG = {
	}
[domain_realm]
	example.com = EXAMPLE.COM
	.example.com = EXAMPLE.COM
	other.org = OTHER.ORG
)";

constexpr int kTrials = 9;

double perCall(int calls, const std::function<void(int)> &body)
{
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        body(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Our side alone, or both in turns when the peer has a side.
void measure(const char *what, int calls, const std::function<void(int)> &ours,
             const std::function<void(int)> &peer = nullptr)
{
    std::vector<double> a, b, r;
    for (int t = 0; t < kTrials; ++t) {
        a.push_back(perCall(calls, ours));
        if (peer) {
            b.push_back(perCall(calls, peer));
            r.push_back(b.back() / a.back());
        }
    }
    std::printf("%-44s ours %9.2f us", what, median(a));
    if (peer) {
        std::sort(r.begin(), r.end());
        std::printf("  peer %9.2f us  peer/ours %5.2f (%.2f-%.2f)", median(b), median(r), r.front(), r.back());
    }
    std::printf("\n");
}

// Removes the saved copy, so that the next load reads the databases.
void forgetSavedConfiguration()
{
    for (const auto &entry : std::filesystem::directory_iterator(kavtec::ipc::runDir()))
        if (entry.path().extension() == ".saved")
            std::filesystem::remove(entry.path());
}

} // namespace

int main()
{
    char pattern[] = "/tmp/kavtec-config-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::filesystem::path root = pattern;
    for (const char *sub : {"machine", "user", "run"})
        std::filesystem::create_directories(root / sub);
    setenv("KAVTEC_MACHINE_DIR", (root / "machine").c_str(), 1);
    setenv("KAVTEC_USER_DIR", (root / "user").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    if (!seed(std::filesystem::path(KAVTEC_SOURCE_DIR) / "tests/config/fixtures/basic.reg")) {
        std::fprintf(stderr, "cannot seed the registry\n");
        return 1;
    }
    namespace config = kavtec::krb5::config;
    std::function<void(int)> peerStart, peerParse, peerLookup;
#ifdef KAVTEC_BENCH_PEER
    const std::string peerConf = (root / "krb5.conf").string();
    {
        std::ofstream out(peerConf);
        out << kPeerConf;
    }
    if (peer_config_open() != 0 || peer_config_keep(peerConf.c_str()) != 0) {
        std::fprintf(stderr, "the peer cannot read its configuration\n");
        return 1;
    }
    setenv("KRB5_CONFIG", peerConf.c_str(), 1);
    peerStart = [](int) {
        if (peer_config_context() != 0)
            std::exit(1);
    };
    peerParse = [&](int) {
        if (peer_config_parse(peerConf.c_str()) != 0)
            std::exit(1);
    };
    peerLookup = [](int) {
        if (peer_config_realm_lookup(nullptr) != 0)
            std::exit(1);
    };
#endif
    std::printf("median time per call; the peer: its library parsing the same configuration as krb5.conf\n");
    kavtec::krb5::connectParts();
    config::load(false); // saves the copy the next loads take
    config::unload();
    // The whole load of a process start, beside the peer's library context
    // (which reads its krb5.conf), and the reading of the configuration
    // alone, beside the peer's parse of the file.
    measure("load + unload (databases as at the last load)", 200,
            [](int) {
                config::load(false);
                config::unload();
            },
            peerStart);
    measure("read (databases as at the last load)", 500,
            [](int) {
                kavtec::krb5::config::LoadedConfig cfg;
                const auto state = config::registryState();
                if (!state || !config::readSavedConfig(*state, cfg))
                    std::exit(1);
            },
            peerParse);
    measure("load + unload (databases changed since)", 50, [](int) {
        forgetSavedConfiguration();
        config::load(false);
        config::unload();
    });
    config::load(false);
    measure("realm lookup (loaded)", 100000, [](int) { (void)config::findRealm("EXAMPLE.COM"); }, peerLookup);
    measure("kvCfgUpdateRealm (write + reload)", 50, [](int i) {
        const char *kdcs[] = {i % 2 ? "a.flip" : "b.flip"};
        kvCfgUpdateRealm("FLIP.TEST", 1, kdcs, nullptr, nullptr, 0, nullptr, nullptr);
    });
#ifdef KAVTEC_BENCH_PEER
    peer_config_close();
#endif
    config::unload();
    std::filesystem::remove_all(root);
    return 0;
}
