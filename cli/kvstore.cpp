// `tamor-navi kvstore`: one command on a key-value store of the map
// framework (the data storage component, SQLite or file engine). Each run
// opens the store, runs the command and closes it, so what it changed is on
// disk when it ends.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/Text.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/storage/VDataStorage.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"

namespace tamor_cli {

namespace {

using _tamor_framework::CVComponentRegistry;
using _tamor_framework::IVDataStorageInterface;
using _tamor_vi::CVString;
using Keys = _tamor_vi::CVArray<CVString, CVString&>;

// The upper bound of --memory and --files, and the default of --files. The help and two error
// messages spell the number out, so they have to follow when it changes.
constexpr int kMaxCount = _tamor_framework::CVDataStorage::kMaxCount;

// The command list here is text for the help. A new command also needs a row in kCommands, a
// branch in RunOn and, when it changes the store, a place in the commit test of RunKvstore.
OptionSpec KvstoreSpec() {
    OptionSpec s("kvstore", "put, get and list values of a key-value store of the map framework");
    s.Value("engine", "sqlite|file",
            "the store's engine (required): sqlite keeps table NAME in DIR/NAME.sdb, file keeps DIR/NAME.idx "
            "and DIR/NAME.dat")
        .Value("dir", "DIR", "the store's folder (required; made when missing)")
        .Value("name", "NAME", "the store's name (required): letters, digits and _")
        .Value("memory", "N", "values kept in memory in front of the files, 0 to 20480 (default 16)")
        .Value("files", "N", "values the file engine keeps in its files, 0 to 20480 (default 20480)")
        .Value("limit", "BYTES", "the most bytes of the file engine's block file, -1 for no limit (default)")
        .Positional("CMD [ARG...]",
                    {"put KEY VALUE       store VALUE (its bytes as given) under KEY",
                     "put KEY @FILE       store the bytes of FILE under KEY",
                     "get KEY             write the value's bytes unchanged to standard output",
                     "remove KEY          remove the key", "keys                the stored keys, one a line",
                     "count               how many keys are stored",
                     "oldest N [OFFSET]   at most N keys, oldest first, after skipping OFFSET oldest",
                     "newest N [OFFSET]   at most N keys, newest first, after skipping OFFSET newest",
                     "clear               remove every value",
                     "destroy             delete the file engine's files, or drop the SQLite table",
                     "size                bytes of the store's file"})
        .Notes(
            "The first value put under a key stays: the file engine keeps it, the SQLite engine adds a row\n"
            "for every put (get answers the first) until the key is removed. Keys of 32 characters or more\n"
            "are stored as the MD5 digest of their UTF-16 units. The file engine makes room by dropping the\n"
            "least recently used values. get and remove exit 1 for a key that is not there. Put a `--`\n"
            "before words that begin with -. A file store whose run was stopped or killed keeps the values\n"
            "of its last commit; while one run has it open, another is refused.\n");
    return s;
}

// A key as the store takes it; false when it is empty or not UTF-8.
bool ToKey(const std::string& utf8, CVString* out) {
    if (utf8.empty()) return false;
    *out = FromUtf8(utf8);
    // Converts the key back and compares: bytes that the conversion could not keep come back
    // different, so the key is refused instead of being stored under altered text. *out may
    // already be changed when this returns false.
    return !out->IsEmpty() && ToUtf8(*out) == utf8;
}

// Keeps the order in which the store filled the array, which is what sets oldest apart from newest
// in the output.
void PrintKeys(Keys& keys) {
    for (int i = 0; i < keys.GetSize(); ++i) std::printf("%s\n", ToUtf8(keys[i]).c_str());
}

// What the arguments of each command are, checked before the store opens.
struct Command {
    std::string name;
    // Both count the words after the command itself: "oldest 5" and "oldest 5 10" pass with 1 and
    // 2, a bare "oldest" does not.
    std::size_t minArgs, maxArgs;
};

// RunOn and RunKvstore index args without a size check and rely on these minimums; put, for
// instance, reads args[1] because its minimum is 2.
const Command kCommands[] = {
    {"put", 2, 2},    {"get", 1, 1},    {"remove", 1, 1}, {"keys", 0, 0},    {"count", 0, 0},
    {"oldest", 1, 2}, {"newest", 1, 2}, {"clear", 0, 0},  {"destroy", 0, 0}, {"size", 0, 0},
};

// Runs one command on an open store: 0, or 1 with the reason on standard error.
int RunOn(IVDataStorageInterface* store, const std::string& cmd, const std::vector<std::string>& args,
          const CVString& key, const std::string& value, int n, int offset) {
    // Reads the shared last failure, so it has to be called straight after the store call that
    // failed, before anything else can replace the text.
    auto fail = [](const std::string& what) {
        std::fprintf(stderr, "tamor-navi kvstore: %s: %s\n", what.c_str(), FailureText().c_str());
        return 1;
    };
    if (cmd == "put") {
        // The value goes in as pointer and length, so zero bytes are kept. RunKvstore has already
        // refused sizes that do not fit an int.
        if (!store->Put(key, value.data(), static_cast<int>(value.size()))) return fail("put " + args[0]);
        return 0;
    }
    if (cmd == "get") {
        // On success the store hands over a buffer that this branch must free with VFREE.
        void* data = nullptr;
        int length = 0;
        if (!store->Get(key, data, length)) {
            std::fprintf(stderr, "tamor-navi kvstore: no value under %s\n", args[0].c_str());
            return 1;
        }
        // Written by length and without a newline, so that the output is byte for byte the stored
        // value, zero bytes included.
        std::fwrite(data, 1, static_cast<std::size_t>(length), stdout);
        VFREE(data);
        return 0;
    }
    if (cmd == "remove") {
        // Asking first gives an absent key its own message and leaves fail for a removal that goes
        // wrong.
        if (!store->Exists(key)) {
            std::fprintf(stderr, "tamor-navi kvstore: no value under %s\n", args[0].c_str());
            return 1;
        }
        return store->Remove(key) ? 0 : fail("remove " + args[0]);
    }
    if (cmd == "keys") {
        Keys keys;
        store->GetKeys(keys);
        PrintKeys(keys);
        return 0;
    }
    if (cmd == "count") {
        std::printf("%d\n", store->GetCount());
        return 0;
    }
    if (cmd == "oldest" || cmd == "newest") {
        Keys keys;
        // The store takes the offset before the count, the reverse of the command line: "newest 5
        // 10" calls GetNewestKeys with 10, then 5.
        if (cmd == "oldest")
            store->GetOldestKeys(keys, offset, n);
        else
            store->GetNewestKeys(keys, offset, n);
        PrintKeys(keys);
        return 0;
    }
    if (cmd == "clear") return store->Clear() ? 0 : fail("clear");
    if (cmd == "destroy") return store->Destroy() ? 0 : fail("destroy");
    // What is left is size, since RunKvstore refuses names outside kCommands. A command added to
    // the table without a branch above would end up here.
    std::printf("%d\n", store->GetSize());
    return 0;
}

// Checks every option and argument first, and reads a put's @FILE, so that a usage error or an
// unreadable file leaves the store untouched. Then it creates the component, opens the store with
// Init, lets RunOn do the work, commits a successful change and closes. Usage errors go through
// UsageError; later failures print a reason and give status 1.
int RunKvstore(const Args& a) {
    const OptionSpec spec = KvstoreSpec();
    for (const char* required : {"engine", "dir", "name"})
        if (!a.Has(required)) return UsageError(spec, std::string("--") + required + " is required");
    const std::string engine = a.Get("engine");
    if (engine != "sqlite" && engine != "file") return UsageError(spec, "--engine takes sqlite or file");
    if (a.Get("dir").empty()) return UsageError(spec, "--dir names no folder");
    const std::string name = a.Get("name");
    // The name becomes part of a file name or a table name, so path separators, dots, quotes and
    // spaces are kept out.
    if (name.empty() ||
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
        return UsageError(spec, "--name takes letters, digits and _ only");
    // These are the values used when the options are absent. The ranges below all lie within int,
    // so the casts at Init lose nothing.
    long long memory = 16, files = kMaxCount, limit = -1;
    if (a.Has("memory") && !ParseInteger(a.Get("memory"), 0, kMaxCount, &memory))
        return UsageError(spec, "--memory takes a whole number from 0 to 20480");
    if (a.Has("files") && !ParseInteger(a.Get("files"), 0, kMaxCount, &files))
        return UsageError(spec, "--files takes a whole number from 0 to 20480");
    if (a.Has("limit") && !ParseInteger(a.Get("limit"), -1, 0x7FFFFFFF, &limit))
        return UsageError(spec, "--limit takes a whole number from -1 to 2147483647");

    const std::vector<std::string>& words = a.Positional();
    if (words.empty()) return UsageError(spec, "no command given");
    const std::string cmd = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    const Command* known = nullptr;
    // Iterates by reference because the address is kept: it points into the static table and stays
    // valid after the loop.
    for (const Command& c : kCommands)
        if (c.name == cmd) known = &c;
    if (!known) return UsageError(spec, "unknown command " + cmd);
    if (args.size() < known->minArgs || args.size() > known->maxArgs)
        return UsageError(spec, "wrong number of arguments for " + cmd);

    CVString key;
    std::string value;
    long long n = 0, offset = 0;
    if (cmd == "put" || cmd == "get" || cmd == "remove") {
        if (!ToKey(args[0], &key)) return UsageError(spec, "a key is a non-empty UTF-8 text");
    }
    if (cmd == "put") {
        // A leading @ always means a file, so "@notes" reads the file notes. A value that itself
        // starts with @ has to be put by way of a file.
        if (!args[1].empty() && args[1][0] == '@') {
            _tamor_vi::VClearLastFailure();
            if (!_tamor_vi::VReadWholeFile(args[1].substr(1), &value)) {
                std::fprintf(stderr, "tamor-navi kvstore: %s\n", FailureText().c_str());
                return 1;
            }
        } else {
            value = args[1];
        }
        // Tested after both sources are joined, so an empty file is refused just like an empty
        // argument.
        if (value.empty()) return UsageError(spec, "an empty value cannot be stored");
        if (value.size() > 0x7FFFFFFFu) return UsageError(spec, "a value holds at most 2147483647 bytes");
    }
    if (cmd == "oldest" || cmd == "newest") {
        // 0 is accepted and asks for no keys. The upper bound lets n and offset be cast to int for
        // RunOn.
        if (!ParseInteger(args[0], 0, 0x7FFFFFFF, &n)) return UsageError(spec, "N takes a whole number from 0");
        if (args.size() > 1 && !ParseInteger(args[1], 0, 0x7FFFFFFF, &offset))
            return UsageError(spec, "OFFSET takes a whole number from 0");
    }

    // The store comes from the registry as the engine's components get it:
    // the class id picks the engine.
    CVComponentRegistry::UnregisterAll();
    // Both engines are created under this one component name; --engine file changes nothing but
    // the class id passed to CreateInstance.
    CVComponentRegistry::Register(CVString(_tamor_framework::kDataStorageSqliteName),
                                  _tamor_framework::CreateDataStorageInstance);
    void* out = nullptr;
    const char* classId =
        engine == "file" ? _tamor_framework::kDataStorageFileClassId : _tamor_framework::kDataStorageSqliteClassId;
    if (CVComponentRegistry::CreateInstance(CVString(_tamor_framework::kDataStorageSqliteName), CVString(classId),
                                            &out) != _tamor_framework::VCOM_OK) {
        std::fprintf(stderr, "tamor-navi kvstore: the storage component cannot be made\n");
        return 1;
    }
    // The instance arrives as a void pointer, so this cast relies on the factory having stored an
    // IVDataStorageInterface pointer. From here on each path must call Release.
    IVDataStorageInterface* store = static_cast<IVDataStorageInterface*>(out);
    _tamor_vi::VClearLastFailure();
    if (!store->Init(FromUtf8(a.Get("dir")), FromUtf8(name), CVString("fifo"), static_cast<int>(memory),
                     static_cast<int>(files), static_cast<int>(limit))) {
        std::fprintf(stderr, "tamor-navi kvstore: %s: the store cannot be opened: %s\n", a.Get("dir").c_str(),
                     FailureText().c_str());
        // UnInit is left out here because Init did not succeed; it is paired with a successful
        // Init at the end of the function.
        store->Release();
        return 1;
    }
    // Drops anything Init left behind, so that a reason printed by RunOn comes from the command
    // itself.
    _tamor_vi::VClearLastFailure();
    int status = RunOn(store, cmd, args, key, value, static_cast<int>(n), static_cast<int>(offset));
    // A change is kept only once committed: the SQLite engine's transaction,
    // the file engine's blocks and index.
    _tamor_vi::VClearLastFailure();
    // The status is tested first, so a command that failed is not committed. Commands that just
    // read skip the commit, and so does destroy.
    if (status == 0 && (cmd == "put" || cmd == "remove" || cmd == "clear") && !store->Commit()) {
        std::fprintf(stderr, "tamor-navi kvstore: %s: %s\n", cmd.c_str(), FailureText().c_str());
        status = 1;
    }
    // Runs whatever the status is. The reasons for a failure have been printed by now, so closing
    // the store cannot replace their text.
    store->UnInit();
    store->Release();
    return status;
}

TamorCommand kvstoreCmd("kvstore", KvstoreSpec, RunKvstore);

}  // namespace

}  // namespace tamor_cli
