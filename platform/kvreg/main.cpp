// kvreg: the command line over the registry store.
#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

using namespace kavtec::reg;

namespace {

constexpr int kOk = 0;
constexpr int kRuntimeError = 1;
constexpr int kUsageError = 2;

constexpr const char *kUsage =
    "Usage: kvreg COMMAND [ARGUMENTS]\n"
    "\n"
    "The registry of the Kavtec suite: a machine scope (HKEY_LOCAL_MACHINE) and a\n"
    "user scope (HKEY_CURRENT_USER), each one database file.\n"
    "\n"
    "Commands:\n"
    "  import FILE.reg                 apply a REGEDIT4 file, all of it or nothing\n"
    "  export [KEY]                    write KEY and everything below it (both scopes\n"
    "                                  when no key is named) as REGEDIT4 text\n"
    "  get KEY NAME                    print one value (\"\" names the default value)\n"
    "  set KEY NAME [--type TYPE] VALUE...\n"
    "                                  write one value; TYPE is sz (the default),\n"
    "                                  expand, dword (decimal or 0x hex), binary\n"
    "                                  (hex bytes such as 02,05) or multi (one\n"
    "                                  VALUE per string); \"--\" before a VALUE\n"
    "                                  that begins with \"-\"\n"
    "  delete KEY [NAME]               delete a value, or KEY with everything below it\n"
    "\n"
    "KEY begins with HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER (or HKLM, HKCU), then\n"
    "the path with \"\\\" separators, e.g. HKLM\\SOFTWARE\\Lumetra\\KAVTEC.\n"
    "\n"
    "Files: $KAVTEC_MACHINE_DIR/registry.db (default /var/lib/kavtec) and\n"
    "$KAVTEC_USER_DIR/registry.db (default $XDG_CONFIG_HOME/kavtec, else\n"
    "~/.config/kavtec).\n"
    "\n"
    "Exit status: 0 done, 1 failed (the reason goes to standard error), 2 bad usage.\n";

// For mistakes in the command line itself; a command that was understood but could not be done
// ends through failure instead. Both write to standard error, so redirected output stays free of
// messages.
int usage(const std::string &problem)
{
    std::fprintf(stderr, "kvreg: %s\nTry 'kvreg --help' for more information.\n", problem.c_str());
    return kUsageError;
}

int failure(const std::string &message)
{
    std::fprintf(stderr, "kvreg: %s\n", message.c_str());
    return kRuntimeError;
}

std::string scopeLabel(Scope scope) { return rootName(scope); }

// Opened stores, one per scope, on first use.
class Stores {
public:
    // Gives the store of a scope, opening it when it is first asked for, so a command that names
    // one scope leaves the other's file alone. The pointer belongs to this object and is good only
    // while it lives. On failure the result is null and error holds the text to print.
    Store *get(Scope scope, std::string &error)
    {
        auto &slot = stores_[scope];
        if (!slot) {
            std::string why;
            if (Store::open(scope, slot, &why) != Status::Ok) {
                error = "cannot open the " + scopeLabel(scope) + " registry: " + why;
                return nullptr;
            }
        }
        return slot.get();
    }

private:
    std::map<Scope, std::unique_ptr<Store>> stores_;
};

bool parseKey(const std::string &arg, Scope &scope, std::string &key, std::string &problem)
{
    if (!splitRootedKey(arg, scope, key)) {
        problem = "\"" + arg + "\" does not begin with HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER";
        return false;
    }
    return true;
}

// Gives two-digit hex with commas between, so 2 and 5 become "02,05", a form parseBinary reads
// back. The longest piece, ",ff" and its NUL, just fills the four bytes of buf.
std::string hexBytes(const std::vector<uint8_t> &data)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", data[i]);
        out += buf;
    }
    return out;
}

void printValue(const Value &v)
{
    const char *p = reinterpret_cast<const char *>(v.data.data());
    switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        // Up to the terminating NUL; the data may lack one or be empty.
        std::string_view text(p, v.data.size());
        std::printf("%s\n", std::string(text.substr(0, text.find('\0'))).c_str());
        return;
    }
    case REG_DWORD:
        // The bytes are stored lowest first, as cmdSet writes them: 10 00 00 00 in hex prints 16.
        // Data of another length is no number, so it leaves the switch and is shown as hex bytes.
        if (v.data.size() == 4) {
            uint32_t x = uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 | uint32_t(v.data[3]) << 24;
            std::printf("%u\n", x);
            return;
        }
        break;
    case REG_MULTI_SZ: {
        // Strings one per line, up to the empty string that ends the list.
        size_t pos = 0;
        // For the bytes a NUL b NUL NUL, pos goes 0, 2, 4 and the empty string at 4 ends the loop.
        // strnlen is bounded by what is left, so data without its closing NULs is not read past
        // its end.
        while (pos < v.data.size()) {
            size_t len = strnlen(p + pos, v.data.size() - pos);
            if (len == 0)
                break;
            std::printf("%.*s\n", int(len), p + pos);
            pos += len + 1;
        }
        return;
    }
    default:
        break;
    }
    std::printf("%s\n", hexBytes(v.data).c_str());
}

// Takes the whole text as a number up to 4294967295 and leaves out untouched on failure. A leading
// sign is refused first because strtoull accepts one and would turn a minus into a wrapped value.
bool parseDword(const std::string &text, uint32_t &out)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // strtoull sets errno on overflow but does not clear it, so an earlier error would otherwise
    // count against a good number. *end catches leftovers such as the x in "12x", and the last
    // test refuses 4294967296, which fits the wider type.
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno || *end || v > 0xffffffffull)
        return false;
    out = uint32_t(v);
    return true;
}

// Reads hex digits in pairs, with comma, space or colon as optional separators. pending holds a
// first digit that waits for its second, or -1. A separator or the end closes a lone digit as a
// byte of its own: "2,05" and "0205" both give 02 05, while "205" gives 20 05. An empty text gives
// no bytes and succeeds.
bool parseBinary(const std::string &text, std::vector<uint8_t> &out)
{
    out.clear();
    int pending = -1;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == ':') {
            if (pending >= 0)
                out.push_back(uint8_t(pending));
            pending = -1;
            continue;
        }
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        if (pending < 0) {
            pending = d;
        } else {
            out.push_back(uint8_t(pending << 4 | d));
            pending = -1;
        }
    }
    if (pending >= 0)
        out.push_back(uint8_t(pending));
    return true;
}

std::string statusText(Status, const Store &store)
{
    return store.lastError().empty() ? "failed" : store.lastError();
}

// The whole of a file: a folder or another thing that is no file is
// refused with a reason, as is a read that fails.
bool readWholeFile(const std::string &path, std::string &text, std::string &problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // Opening a folder for reading succeeds on Linux, so it is caught here by its kind rather than
    // by a later read error.
    if (ok && S_ISDIR(st.st_mode)) {
        problem = "it is a folder";
        ok = false;
    }
    char buffer[65536];
    while (ok) {
        // A read may give fewer bytes than asked, so the loop runs until 0 marks the end; a signal
        // that interrupts a read only repeats it.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = std::strerror(errno);
            ok = false;
        }
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    return ok;
}

// Goes in stages: read, parse, open the stores the file names, check that they can be written, and
// only then apply. A syntax error or a store without write access is thus found before the first
// operation runs.
int cmdImport(const std::vector<std::string> &args)
{
    if (args.size() != 1)
        return usage("import takes one file name");
    const std::string &file = args[0];
    std::string text, problem;
    if (!readWholeFile(file, text, problem))
        return failure("cannot read " + file + ": " + problem);

    std::vector<RegOperation> ops;
    RegParseError perr;
    if (!parseRegText(text, ops, perr))
        return failure(file + ":" + std::to_string(perr.line) + ": " + perr.message + " (nothing imported)");

    Stores stores;
    std::string error;
    Store *machine = nullptr, *user = nullptr;
    for (const RegOperation &op : ops) {
        // slot refers to machine or user, so the first operation of a scope fills that pointer and
        // later ones find it set. A scope the file does not mention stays null and is not opened.
        Store *&slot = op.scope == Scope::Machine ? machine : user;
        if (!slot && !(slot = stores.get(op.scope, error)))
            return failure(error + " (nothing of " + file + " imported)");
    }
    for (auto [store, scope] : {std::pair{machine, Scope::Machine}, std::pair{user, Scope::User}})
        if (store && !store->writable())
            return failure("cannot write the " + scopeLabel(scope) + " registry (" + Store::pathOf(scope) +
                           "): permission denied (nothing of " + file + " imported)");

    // Everything in one transaction per scope, the user scope's nested in
    // the machine scope's, so a failure anywhere undoes both.
    auto apply = [&]() -> Status {
        for (const RegOperation &op : ops) {
            Store &store = *(op.scope == Scope::Machine ? machine : user);
            Status s = Status::Ok;
            switch (op.kind) {
            case RegOperation::Kind::CreateKey: s = store.createKey(op.key); break;
            case RegOperation::Kind::DeleteKey: s = store.deleteKey(op.key); break;
            case RegOperation::Kind::SetValue: s = store.setValue(op.key, op.name, op.type, op.data); break;
            case RegOperation::Kind::DeleteValue: s = store.deleteValue(op.key, op.name); break;
            }
            if (s == Status::NotFound && (op.kind == RegOperation::Kind::DeleteKey || op.kind == RegOperation::Kind::DeleteValue))
                s = Status::Ok; // deleting what is not there leaves it not there
            if (s != Status::Ok) {
                // Set for each failed operation, so an error still empty after the transaction
                // means that the transaction itself failed.
                error = file + ":" + std::to_string(op.line) + ": " + statusText(s, store);
                return s;
            }
        }
        return Status::Ok;
    };
    Status s;
    if (machine && user)
        s = machine->transaction([&](Store &) { return user->transaction([&](Store &) { return apply(); }); });
    else if (machine || user)
        s = (machine ? machine : user)->transaction([&](Store &) { return apply(); });
    else
        s = Status::Ok;
    if (s != Status::Ok) {
        if (error.empty())
            error = file + ": " + statusText(s, machine ? *machine : *user);
        return failure(error + " (nothing imported)");
    }
    return kOk;
}

// Gathers all the text in memory and prints it only after the last root was read, so a key that
// cannot be exported leaves standard output empty instead of half written. The empty key stands
// for a scope's root, which is how no argument becomes both scopes.
int cmdExport(const std::vector<std::string> &args)
{
    if (args.size() > 1)
        return usage("export takes at most one key");
    std::vector<std::pair<Scope, std::string>> roots;
    if (args.empty()) {
        roots = {{Scope::Machine, ""}, {Scope::User, ""}};
    } else {
        Scope scope;
        std::string key, problem;
        if (!parseKey(args[0], scope, key, problem))
            return usage(problem);
        roots = {{scope, key}};
    }
    Stores stores;
    std::string text(kRegHeader);
    for (const auto &[scope, key] : roots) {
        std::string error;
        Store *store = stores.get(scope, error);
        if (!store)
            return failure(error);
        Status s = exportKeyText(*store, scope, key, text);
        if (s == Status::NotFound)
            return failure("key " + args[0] + " not found");
        if (s != Status::Ok)
            return failure(statusText(s, *store));
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kOk : failure(std::string("cannot write the output: ") + std::strerror(errno));
}

int cmdGet(const std::vector<std::string> &args)
{
    if (args.size() != 2)
        return usage("get takes a key and a value name");
    Scope scope;
    std::string key, problem;
    if (!parseKey(args[0], scope, key, problem))
        return usage(problem);
    Stores stores;
    std::string error;
    Store *store = stores.get(scope, error);
    if (!store)
        return failure(error);
    Value v;
    Status s = store->getValue(key, args[1], v);
    // NotFound covers a missing key as well as a missing value; a second look at the key decides
    // which of the two the message names.
    if (s == Status::NotFound)
        return failure(store->keyExists(key) ? "value \"" + args[1] + "\" not found in " + args[0] : "key " + args[0] + " not found");
    if (s != Status::Ok)
        return failure(statusText(s, *store));
    printValue(v);
    return kOk;
}

int cmdSet(const std::vector<std::string> &args, const std::string &typeName)
{
    static const std::map<std::string, uint32_t> types = {
        {"sz", REG_SZ}, {"expand", REG_EXPAND_SZ}, {"dword", REG_DWORD}, {"binary", REG_BINARY}, {"multi", REG_MULTI_SZ}};
    auto type = types.find(typeName);
    if (type == types.end())
        return usage("unknown type \"" + typeName + "\" (sz, expand, dword, binary or multi)");
    if (args.size() < 2 || (type->second != REG_MULTI_SZ && args.size() != 3))
        return usage("set takes a key, a value name and a value");
    Scope scope;
    std::string key, problem;
    if (!parseKey(args[0], scope, key, problem))
        return usage(problem);

    std::vector<uint8_t> data;
    switch (type->second) {
    case REG_DWORD: {
        uint32_t v;
        if (!parseDword(args[2], v))
            return usage("\"" + args[2] + "\" is not a 32-bit number");
        data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        break;
    }
    case REG_BINARY:
        if (!parseBinary(args[2], data))
            return usage("\"" + args[2] + "\" is not hex bytes (such as 02,05)");
        break;
    case REG_MULTI_SZ:
        for (size_t i = 2; i < args.size(); ++i) {
            if (args[i].empty())
                return usage("a multi-string cannot hold an empty string");
            data.insert(data.end(), args[i].begin(), args[i].end());
            data.push_back(0);
        }
        data.push_back(0);
        break;
    default:
        data.assign(args[2].begin(), args[2].end());
        data.push_back(0);
        break;
    }
    Stores stores;
    std::string error;
    Store *store = stores.get(scope, error);
    if (!store)
        return failure(error);
    Status s = store->setValue(key, args[1], type->second, data);
    return s == Status::Ok ? kOk : failure(statusText(s, *store));
}

// Unlike import, where deleting what is missing counts as done, a missing key or value is an error
// here.
int cmdDelete(const std::vector<std::string> &args)
{
    if (args.empty() || args.size() > 2)
        return usage("delete takes a key and an optional value name");
    Scope scope;
    std::string key, problem;
    if (!parseKey(args[0], scope, key, problem))
        return usage(problem);
    Stores stores;
    std::string error;
    Store *store = stores.get(scope, error);
    if (!store)
        return failure(error);
    // The count of arguments picks the target, not their content: an empty name still goes to
    // deleteValue and cannot take the whole key with it.
    Status s = args.size() == 2 ? store->deleteValue(key, args[1]) : store->deleteKey(key);
    if (s == Status::NotFound)
        return failure(args.size() == 2 && store->keyExists(key) ? "value \"" + args[1] + "\" not found in " + args[0]
                                                                 : "key " + args[0] + " not found");
    return s == Status::Ok ? kOk : failure(statusText(s, *store));
}

} // namespace

int run(int argc, char **argv);

int main(int argc, char **argv)
{
    // Whatever goes wrong ends with a reason and status 1, never an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        return failure(e.what());
    }
}

int run(int argc, char **argv)
{
    if (argc < 2)
        return usage("no command given");
    const std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return kOk;
    }
    // The command's options as getopt_long takes them: anywhere among the
    // arguments, "--type=multi" or "-tmulti", and "--" before a value that
    // begins with "-".
    static const option longOptions[] = {{"type", required_argument, nullptr, 't'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    std::string typeName = "sz";
    bool typeGiven = false;
    opterr = 0;
    optind = 2; // after the program and the command
    for (;;) {
        const int code = getopt_long(argc, argv, ":t:h", longOptions, nullptr);
        if (code == -1)
            break;
        if (code == 'h') {
            std::fputs(kUsage, stdout);
            return kOk;
        }
        if (code == 't') {
            typeName = optarg;
            typeGiven = true;
            continue;
        }
        const std::string given = argv[optind - 1];
        if (code == ':')
            return usage(given.rfind("--", 0) == 0 ? "--type needs a type" : "-t needs a type");
        return usage("unknown option " + (optopt != 0 && given.rfind("--", 0) != 0 ? std::string("-") + char(optopt)
                                                                                   : given));
    }
    std::vector<std::string> args(argv + optind, argv + argc);
    if (typeGiven && command != "set")
        return usage("--type is an option of set only");
    if (command == "import") return cmdImport(args);
    if (command == "export") return cmdExport(args);
    if (command == "get") return cmdGet(args);
    if (command == "set") return cmdSet(args, typeName);
    if (command == "delete") return cmdDelete(args);
    return usage("unknown command \"" + command + "\"");
}
