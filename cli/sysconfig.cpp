// `tamor-navi sysconfig`: the map framework's system configuration on a
// folder: opened as the application opens it (taking in a legacy
// configuration file when one is given), one operation, then saved and
// released.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/Text.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/storage/VDataStorage.h"
#include "framework/sysconfig/VSysConfig.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;

constexpr const char* kCommand = "sysconfig";

OptionSpec Spec() {
    OptionSpec s(kCommand, "read and write the settings of the map framework's system configuration");
    s.Value("dir", "DIR", "the folder of the settings' store (NAME.sdb)")
        .Value("name", "NAME", "the store's name (default sysconfig)")
        .Value("legacy", "FILE",
               "take in FILE, a configuration file of the earlier version (316-byte record or JSON), and "
               "delete it once its settings are kept; a file that is neither form stays, and the command "
               "exits 1 saying why")
        .Positional("CMD [ARG...]", {"CMD  defaults | get KEY TYPE | set KEY TYPE VALUE",
                                     "     TYPE: int, uint, short, float, int64, string or binary"})
        .Notes(
            "defaults writes the default settings. get prints the value (binary as hexadecimal digits)\n"
            "and exits 1 when the key is missing or its value is shorter than the type; set takes the\n"
            "value as the type reads it (binary: hexadecimal digits).");
    return s;
}

// Run checks TYPE against this list before it calls Set or Get. Both take whatever they do not
// test for as binary, so a type added here needs its own branch in CheckValue, Set and Get.
const std::vector<std::string> kTypes = {"int", "uint", "short", "float", "int64", "string", "binary"};

bool IsType(const std::string& t) {
    for (const std::string& k : kTypes)
        if (k == t) return true;
    return false;
}

// Two digits make one byte, the high half first: "0aFF" gives 10 and 255. Empty text and an odd
// number of digits are refused. After a bad digit, out may already hold the bytes before it, so
// its content counts only when the result is true.
bool ParseHex(const std::string& text, std::vector<unsigned char>* out) {
    if (text.empty() || text.size() % 2) return false;
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

// The value text checked against the type: the usage error, or empty.
std::string CheckValue(const std::string& type, const std::string& v) {
    // The parsed values are thrown away; only the verdict matters here, and Set parses the text
    // again. The ranges in the two functions have to stay the same, or a value could pass here and
    // then fail there as a write error.
    long long n = 0;
    double d = 0;
    std::vector<unsigned char> bytes;
    if (type == "int" && !ParseInteger(v, -2147483647 - 1LL, 2147483647, &n)) return "an int value";
    if (type == "uint" && !ParseInteger(v, 0, 4294967295LL, &n)) return "a uint value (0 to 4294967295)";
    if (type == "short" && !ParseInteger(v, -32768, 32767, &n)) return "a short value (-32768 to 32767)";
    // The lowest int64 is written as the negated maximum minus 1 because its digits without the
    // sign do not fit a long long literal.
    if (type == "int64" && !ParseInteger(v, -9223372036854775807LL - 1, 9223372036854775807LL, &n))
        return "an int64 value";
    // The number is parsed as a double and then tested as a float: 1e39 fits the first but is
    // beyond the largest float, about 3.4e38, and is refused.
    if (type == "float" && (!ParseNumber(v, &d) || !std::isfinite(static_cast<float>(d)))) return "a float value";
    if (type == "binary" && !ParseHex(v, &bytes)) return "a binary value as hexadecimal digits";
    // The type string ends up here with any text, the empty one included.
    return std::string();
}

// In the parsed types && stops at a failed parse, so the configuration is not touched then. False
// therefore means either that the text did not parse or that the setter refused the value.
int Set(IVSysConfigInterface& c, const CVString& key, const std::string& type, const std::string& v) {
    long long n = 0;
    double d = 0;
    if (type == "int")
        return ParseInteger(v, -2147483647 - 1LL, 2147483647, &n) && c.SetInt(key, static_cast<int32_t>(n));
    if (type == "uint") return ParseInteger(v, 0, 4294967295LL, &n) && c.SetUInt(key, static_cast<uint32_t>(n));
    if (type == "short") return ParseInteger(v, -32768, 32767, &n) && c.SetShort(key, static_cast<int16_t>(n));
    if (type == "int64")
        return ParseInteger(v, -9223372036854775807LL - 1, 9223372036854775807LL, &n) &&
               c.SetInt64(key, static_cast<int64_t>(n));
    if (type == "float") return ParseNumber(v, &d) && c.SetFloat(key, static_cast<float>(d));
    if (type == "string") return c.SetString(key, FromUtf8(v));
    // What is left is binary, as Run has already turned away types outside kTypes.
    std::vector<unsigned char> bytes;
    return ParseHex(v, &bytes) && c.SetBinary(key, bytes.data(), static_cast<int>(bytes.size()));
}

// Prints the value; 0 when it is missing.
int Get(IVSysConfigInterface& c, const CVString& key, const std::string& type) {
    if (type == "int") {
        int32_t v = 0;
        if (!c.GetInt(key, v)) return 0;
        std::printf("%d\n", v);
    } else if (type == "uint") {
        uint32_t v = 0;
        if (!c.GetUInt(key, v)) return 0;
        std::printf("%u\n", v);
    } else if (type == "short") {
        int16_t v = 0;
        if (!c.GetShort(key, v)) return 0;
        std::printf("%d\n", v);
    } else if (type == "int64") {
        int64_t v = 0;
        if (!c.GetInt64(key, v)) return 0;
        // int64_t may be long or long long depending on the platform; the cast makes it match %lld
        // on both.
        std::printf("%lld\n", static_cast<long long>(v));
    } else if (type == "float") {
        float v = 0;
        if (!c.GetFloat(key, v)) return 0;
        // Nine significant digits are enough to get the same float back when the printed text is
        // read again.
        std::printf("%.9g\n", static_cast<double>(v));
    } else if (type == "string") {
        CVString v;
        if (!c.GetString(key, v)) return 0;
        std::printf("%s\n", ToUtf8(v).c_str());
    } else {
        // GetBinary hands over a buffer that this branch must give back with VFREE, after the last
        // byte is printed. On failure the branch returns without freeing anything.
        void* data = nullptr;
        int length = 0;
        if (!c.GetBinary(key, data, length)) return 0;
        // Read as unsigned, each byte gives exactly two digits: 255 prints as ff. A signed char
        // would be widened with its sign and print ffffffff.
        const unsigned char* b = static_cast<const unsigned char*>(data);
        for (int i = 0; i < length; ++i) std::printf("%02x", b[i]);
        std::printf("\n");
        VFREE(data);
    }
    return 1;
}

// The whole command line is checked before anything is opened, so a usage error leaves the store
// and the legacy file as they were. Then come the legacy file, the base library, the component,
// Init, the one operation, Save and Release, in that order.
int Run(const Args& a) {
    const OptionSpec spec = Spec();
    if (!a.Has("dir") || a.Get("dir").empty()) return UsageError(spec, "--dir DIR is required");
    const std::string name = a.Has("name") ? a.Get("name") : "sysconfig";
    // The name becomes a file name inside DIR, so a slash or a dot name, which would lead out of
    // that folder or name no file, is refused.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return UsageError(spec, "--name takes a plain store name");
    if (a.Has("legacy") && a.Get("legacy").empty()) return UsageError(spec, "--legacy takes a file");
    const std::vector<std::string>& w = a.Positional();
    if (w.empty()) return UsageError(spec, "a command is required (defaults, get or set)");
    const std::string cmd = w[0];
    if (cmd == "defaults") {
        if (w.size() != 1) return UsageError(spec, "defaults takes no argument");
    } else if (cmd == "get") {
        // The command word itself is counted: get, KEY and TYPE make three, and set has VALUE as a
        // fourth.
        if (w.size() != 3) return UsageError(spec, "get takes KEY TYPE");
    } else if (cmd == "set") {
        if (w.size() != 4) return UsageError(spec, "set takes KEY TYPE VALUE");
    } else {
        return UsageError(spec, "unknown command " + cmd);
    }
    if (cmd != "defaults") {
        if (w[1].empty()) return UsageError(spec, "the key is empty");
        if (!IsType(w[2]))
            return UsageError(spec, "unknown type " + w[2] + " (int, uint, short, float, int64, string, binary)");
        if (cmd == "set") {
            const std::string why = CheckValue(w[2], w[3]);
            if (!why.empty()) return UsageError(spec, "set " + w[2] + " takes " + why + ", not " + w[3]);
        }
    }

    // A legacy file that is there but cannot be read (a FIFO, a folder, no
    // permission) would be passed over in silence: said, before any work.
    // One that is not there is nothing to take in.
    struct stat st {};
    bool legacyThere = false;
    // Only ENOENT is let through as a file that is not there; another error, such as a folder
    // without search permission, ends the command with its reason.
    if (a.Has("legacy") && lstat(a.Get("legacy").c_str(), &st) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "tamor-navi %s: --legacy %s: %s\n", kCommand, a.Get("legacy").c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (a.Has("legacy") && lstat(a.Get("legacy").c_str(), &st) == 0) {
        legacyThere = true;
        // The file is opened only as a trial and closed at once; Init gets the path, not this
        // handle.
        std::FILE* f = _tamor_vi::VOpenRegularFile(a.Get("legacy").c_str(), "rb");
        if (!f) {
            std::fprintf(stderr, "tamor-navi %s: --legacy %s\n", kCommand, FailureText().c_str());
            return 1;
        }
        std::fclose(f);
    }
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi %s: the base library did not start\n", kCommand);
        return 1;
    }
    // The classes are registered under their names before CreateInstance asks for one by name.
    CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
    CVComponentRegistry::Register(CVString(kSysConfigName), CreateSysConfigInstance);
    void* out = nullptr;
    const int created =
        CVComponentRegistry::CreateInstance(CVString(kSysConfigName), CVString(kSysConfigClassId), &out);
    // Both the result code and the pointer are tested, because the pointer is cast and used right
    // after.
    if (created != VCOM_OK || !out) {
        std::fprintf(stderr, "tamor-navi %s: the system configuration was not created: %s (0x%08X)\n", kCommand,
                     VComResultText(created), static_cast<unsigned>(created));
        return 1;
    }
    IVSysConfigInterface* c = static_cast<IVSysConfigInterface*>(out);
    const CVString legacy = a.Has("legacy") ? FromUtf8(a.Get("legacy")) : CVString();
    // Old failure text is cleared so that the messages below tell what went wrong in Init and not
    // in something earlier.
    _tamor_vi::VClearLastFailure();
    if (!c->Init(FromUtf8(a.Get("dir")), FromUtf8(name), CVString("fifo"), 16, 2000, -1, legacy)) {
        std::fprintf(stderr, "tamor-navi %s: %s/%s.sdb: the settings' store did not open: %s\n", kCommand,
                     a.Get("dir").c_str(), name.c_str(), FailureText().c_str());
        // From the creation on, each way out of Run releases the instance first; a new early
        // return has to do the same.
        c->Release();
        return 1;
    }
    // The file goes only once its values are committed: one still there was
    // not read, not kept (a full disk) or not removed, as the reason says.
    if (legacyThere && lstat(a.Get("legacy").c_str(), &st) == 0) {
        std::fprintf(stderr, "tamor-navi %s: --legacy %s: %s\n", kCommand, a.Get("legacy").c_str(),
                     FailureText("the file stays, reason unknown").c_str());
        c->Release();
        return 1;
    }
    // From here a failure is kept in status instead of returning, so Save and Release still run.
    int status = 0;
    if (cmd == "defaults") {
        if (!c->ResetDefaults()) {
            std::fprintf(stderr, "tamor-navi %s: the default settings were not written: %s\n", kCommand,
                         FailureText().c_str());
            status = 1;
        }
    } else if (cmd == "set") {
        if (!Set(*c, FromUtf8(w[1]), w[2], w[3])) {
            std::fprintf(stderr, "tamor-navi %s: %s was not written: %s\n", kCommand, w[1].c_str(),
                         FailureText().c_str());
            status = 1;
        }
    } else if (!Get(*c, FromUtf8(w[1]), w[2])) {
        // Get prints nothing when it returns 0, so standard output stays empty and the reason goes
        // to standard error.
        std::fprintf(stderr, "tamor-navi %s: %s: no %s value\n", kCommand, w[1].c_str(), w[2].c_str());
        status = 1;
    }
    // Save stands first in the condition so that it runs whatever the status is. Its failure is
    // reported only when nothing failed before and the command writes; a get that printed its
    // value still succeeds.
    if (!c->Save() && status == 0 && cmd != "get") {
        std::fprintf(stderr, "tamor-navi %s: the settings were not saved: %s\n", kCommand, FailureText().c_str());
        status = 1;
    }
    c->Release();
    return FinishOutput(status, kCommand);
}

}  // namespace

TamorCommand sysconfigCmd(kCommand, Spec, Run);

}  // namespace tamor_cli
