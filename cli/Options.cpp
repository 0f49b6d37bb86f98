/*
 * Reads the command line of the tamor-navi commands, checks the values found there and reports to
 * the user. A command describes its options in an OptionSpec, from which both the help text and
 * the parser are built, and ParseArgs sorts the words into an Args. ParseArgs and the option
 * readers return -1 to go on, or else the exit status to end with. FinishOutput settles the final
 * status once the output is flushed, and Progress keeps a waiting message alive on standard error
 * from a thread of its own.
 */
#include "cli/Options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// The parser's hand-written matcher instead of its regular expressions: they
// were compiled at every start of the command before main, whatever it ran,
// and matched every argument again (a tenth of a start in the sanitizer
// build, which the tests start thousands of times). It accepts the same forms.
// The command is compiled in batches of files: one that included the parser
// before this one would have taken the regular expressions.
#ifdef CXXOPTS_HPP_INCLUDED
#error "the option parser is included before CXXOPTS_NO_REGEX is defined"
#endif
#define CXXOPTS_NO_REGEX
#include <cxxopts.hpp>

#include "app/common/StorePaths.h"
#include "cli/Failure.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vsi/VFile.h"

namespace tamor_cli {

namespace {

// "d,data" -> "data": the name values are kept under.
std::string LongName(const std::string& names) {
    std::size_t c = names.find(',');
    return c == std::string::npos ? names : names.substr(c + 1);
}

// A word that is a negative number is a value, not an option.
bool LooksNegativeNumber(const std::string& a) {
    // "-5" and "-.5" count as numbers, "-d" does not. Only the first two characters are looked at,
    // so a position such as "-70.5,12" passes too.
    return a.size() >= 2 && a[0] == '-' && (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.');
}

// The option name inside cxxopts' quotes, as typed on the command line.
std::string QuotedOption(const std::string& what) {
    // Both marks are curly quotes of three bytes in UTF-8, hence the steps of 3. A quoted d
    // becomes "-d" and a quoted data becomes "--data"; a name that already has its dash is kept.
    // Without a pair of quotes the result is empty.
    std::size_t a = what.find("\xE2\x80\x98"), b = what.find("\xE2\x80\x99");
    if (a == std::string::npos || b == std::string::npos || b < a + 3) return std::string();
    std::string name = what.substr(a + 3, b - a - 3);
    if (name.empty() || name[0] == '-') return name;
    return (name.size() == 1 ? "-" : "--") + name;
}

std::string PlainQuotes(std::string s) {
    for (const char* q : {"\xE2\x80\x98", "\xE2\x80\x99"}) {
        // Ends because the replacement holds no curly quote, so each turn leaves one fewer.
        for (std::size_t at; (at = s.find(q)) != std::string::npos;) s.replace(at, 3, "'");
    }
    return s;
}

}  // namespace

OptionSpec::OptionSpec(std::string command, std::string summary)
    : m_command(std::move(command)), m_summary(std::move(summary)) {
    // Declared in the constructor, so every command has it; ParseArgs asks for it by the name
    // "help".
    Flag("h,help", "print this help and exit");
}

// names is either "d,data" or just "data". The part after the comma is the name to ask Args for.
OptionSpec& OptionSpec::Value(const std::string& names, const std::string& meta, const std::string& help) {
    m_decls.push_back({names, meta, help, true});
    return *this;
}

OptionSpec& OptionSpec::Flag(const std::string& names, const std::string& help) {
    m_decls.push_back({names, std::string(), help, false});
    return *this;
}

// Serves the help text alone. ParseArgs does not compare the words with it, so each command checks
// their number itself, as FolderArgument does.
OptionSpec& OptionSpec::Positional(const std::string& usage, const std::vector<std::string>& lines) {
    m_positional = usage;
    m_positionalLines = lines;
    return *this;
}

OptionSpec& OptionSpec::Notes(const std::string& text) {
    m_notes = text;
    return *this;
}

std::string OptionSpec::UsageLine() const {
    std::string line = "tamor-navi " + m_command + " [OPTION...]";
    if (!m_positional.empty()) line += " " + m_positional;
    return line;
}

static cxxopts::Options MakeOptions(const OptionSpec& spec) {
    cxxopts::Options o("tamor-navi " + spec.command(), spec.summary());
    o.custom_help("[OPTION...]");
    o.set_width(100);
    o.set_tab_expansion();
    auto add = o.add_options();
    for (const auto& d : spec.decls()) {
        // Values are taken as plain strings and turned into numbers later by ParseNumber or
        // ParseInteger, so a bad number is reported in this program's own words.
        if (d.takesValue)
            add(d.names, d.help, cxxopts::value<std::string>(), d.meta);
        else
            add(d.names, d.help);
    }
    return o;
}

std::string OptionSpec::Help() const {
    std::string h = "usage: " + UsageLine() + "\n" + m_summary + "\n";
    if (!m_positionalLines.empty()) h += "\narguments:\n";
    for (const std::string& l : m_positionalLines) h += "  " + l + "\n";
    // cxxopts' own text, less its usage lines (ours is above).
    std::string opts = MakeOptions(*this).help();
    // The first option line starts with a line break, two blanks and a dash, and what comes before
    // it is dropped. If no such line is found, the whole text is kept.
    std::size_t first = opts.find("\n  -");
    h += "\noptions:" + (first == std::string::npos ? opts : opts.substr(first));
    if (!m_notes.empty()) h += "\n" + m_notes + (m_notes.back() == '\n' ? "" : "\n");
    return h;
}

// The last value wins: "--size city --size tiny" gives "tiny". An option not given and one given
// an empty value both yield an empty string; Has tells them apart.
std::string Args::Get(const std::string& name) const {
    auto it = m_values.find(name);
    return it == m_values.end() || it->second.empty() ? std::string() : it->second.back();
}

std::vector<std::string> Args::All(const std::string& name) const {
    auto it = m_values.find(name);
    return it == m_values.end() ? std::vector<std::string>() : it->second;
}

int UsageError(const OptionSpec& spec, const std::string& why) {
    std::fprintf(stderr, "tamor-navi %s: %s\nusage: %s\n(tamor-navi help %s tells more)\n", spec.command().c_str(),
                 why.c_str(), spec.UsageLine().c_str(), spec.command().c_str());
    // Returned here so that callers can write "return UsageError(...)" and end with status 2.
    return 2;
}

int ParseArgs(const OptionSpec& spec, const std::vector<std::string>& args, Args* out) {
    // Positional words are taken out here, in order, so that a negative
    // number (coord -1000000 -2000000) is never read as an option; the
    // options and their values go to cxxopts.
    std::map<std::string, bool> takesValue;
    for (const auto& d : spec.decls()) {
        std::size_t c = d.names.find(',');
        // Both spellings are entered, "-d" and "--data", since the words are looked up below
        // exactly as typed.
        if (c != std::string::npos) takesValue["-" + d.names.substr(0, c)] = d.takesValue;
        takesValue["--" + LongName(d.names)] = d.takesValue;
    }
    // The first entry stands where argv[0] would be; the parser does not read it as an option.
    std::vector<std::string> options{"tamor-navi"};
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            // Everything after "--" is positional, even words that begin with a dash.
            positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        // A lone "-" is too short to be an option and is kept as a positional word.
        if (a.size() < 2 || a[0] != '-' || LooksNegativeNumber(a)) {
            positional.push_back(a);
            continue;
        }
        options.push_back(a);
        auto it = takesValue.find(a);
        // The word after such an option goes along unseen, so a value may itself begin with a
        // dash. "--data=x" is not in the map as typed, so it travels alone and the next word is
        // judged by itself. When no word follows, the parser reports the missing value.
        if (it != takesValue.end() && it->second && i + 1 < args.size()) options.push_back(args[++i]);
    }
    // These pointers lead into the strings of options, which must not change from here until
    // parsing is over.
    std::vector<const char*> argv;
    for (const std::string& s : options) argv.push_back(s.c_str());
    try {
        cxxopts::Options o = MakeOptions(spec);
        cxxopts::ParseResult r = o.parse(static_cast<int>(argv.size()), argv.data());
        // Looked at after the whole line has been parsed, so an unknown option beside --help is
        // still an error. *out is not touched in this case.
        if (r.count("help")) {
            std::fputs(spec.Help().c_str(), stdout);
            return 0;
        }
        *out = Args();
        // Kept twice: m_values groups the values by option name, and m_ordered keeps the sequence
        // in which different options were typed.
        for (const cxxopts::KeyValue& kv : r.arguments()) {
            out->m_values[kv.key()].push_back(kv.value());
            out->m_ordered.emplace_back(kv.key(), kv.value());
        }
        out->m_positional = positional;
    } catch (const cxxopts::exceptions::missing_argument& e) {
        return UsageError(spec, "option " + QuotedOption(e.what()) + " needs a value");
    } catch (const cxxopts::exceptions::option_requires_argument& e) {
        return UsageError(spec, "option " + QuotedOption(e.what()) + " needs a value");
    } catch (const cxxopts::exceptions::no_such_option& e) {
        return UsageError(spec, "unknown option " + QuotedOption(e.what()));
    } catch (const cxxopts::exceptions::invalid_option_syntax& e) {
        return UsageError(spec, "unknown option " + QuotedOption(e.what()));
    } catch (const cxxopts::exceptions::gratuitous_argument_for_option& e) {
        return UsageError(spec, "option " + QuotedOption(e.what()) + " takes no value");
    } catch (const cxxopts::exceptions::exception& e) {
        // The base class is caught last, as the first matching handler is the one taken; here the
        // library's own wording is passed on.
        return UsageError(spec, PlainQuotes(e.what()));
    }
    return -1;
}

bool ParseNumber(const std::string& s, double* out) {
    // Decimal only: strtod alone would also take hex, "inf" and "nan".
    if (s.empty() || s.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s.c_str(), &end);
    // The character test lets "12-3" through, but strtod stops after "12" and the end check
    // refuses it. Numbers too large or too small for a double, such as 1e999 and 1e-999, are
    // refused through ERANGE. *out is written only on success.
    if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool ParseInteger(const std::string& s, long long min, long long max, long long* out) {
    // Also keeps out the leading blanks strtoll would skip. A sign is allowed, so callers that
    // want bare digits must test for them.
    if (s.empty() || s.find_first_not_of("0123456789+-") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (end != s.c_str() + s.size() || errno == ERANGE || v < min || v > max) return false;
    *out = v;
    return true;
}

static bool CheckPosition(double lon, double lat, std::string* why) {
    // The limits themselves are allowed: 180 and -180 pass, 180.1 does not.
    if (std::fabs(lon) > 180) {
        *why = "the longitude must lie within -180 to 180 degrees";
        return false;
    }
    if (std::fabs(lat) > 90) {
        *why = "the latitude must lie within -90 to 90 degrees";
        return false;
    }
    return true;
}

int SeedOption(const OptionSpec& spec, const Args& a, uint64_t* seed) {
    // Stands when --seed is not given. The upper limit is that of long long, through which the
    // text is read, although the seed is unsigned.
    long long value = 1;
    if (a.Has("seed") && !ParseInteger(a.Get("seed"), 0, 0x7fffffffffffffffLL, &value))
        return UsageError(spec, "--seed takes a whole number from 0 to 9223372036854775807");
    *seed = static_cast<uint64_t>(value);
    return -1;
}

int RegionOption(const OptionSpec& spec, const Args& a, std::string* size, uint64_t* seed) {
    *size = a.Has("size") ? a.Get("size") : "tiny";
    // The null pointer asks only whether the size is known.
    if (!tamor_datagen::LookupRegionSize(*size, nullptr))
        return UsageError(spec, "unknown size " + *size + " (tiny, city, province)");
    // Hands on the seed's result, so callers get -1 when both options are good and 2 otherwise.
    return SeedOption(spec, a, seed);
}

int FolderArgument(const OptionSpec& spec, const Args& a, std::string* folder) {
    if (a.Positional().size() != 1)
        return UsageError(spec, a.Positional().empty() ? "no folder given" : "one folder only");
    *folder = a.Positional()[0];
    // An empty word still counts as one argument, so it passes the test above and needs its own.
    if (folder->empty()) return UsageError(spec, "the folder name is empty");
    return -1;
}

bool ParsePosition(const std::string& s, double* lon, double* lat, std::string* why) {
    std::size_t c = s.find(',');
    double x = 0, y = 0;
    // Exactly one comma is wanted: "116.4,39.9" splits into 116.4 and 39.9, while "1,2,3" is
    // refused. *lon and *lat are written only after both numbers and their ranges have passed.
    if (c == std::string::npos || s.find(',', c + 1) != std::string::npos || !ParseNumber(s.substr(0, c), &x) ||
        !ParseNumber(s.substr(c + 1), &y)) {
        *why = "a position is LON,LAT in decimal degrees (\"" + s + "\" is not)";
        return false;
    }
    if (!CheckPosition(x, y, why)) return false;
    *lon = x;
    *lat = y;
    return true;
}

bool ParsePositionWords(const std::vector<std::string>& words, double* lon, double* lat, std::string* why) {
    // A single word must hold both numbers with a comma; two words are one number each.
    if (words.size() == 1) return ParsePosition(words[0], lon, lat, why);
    double x = 0, y = 0;
    if (words.size() != 2 || !ParseNumber(words[0], &x) || !ParseNumber(words[1], &y)) {
        *why = "a position is LON LAT or LON,LAT in decimal degrees";
        return false;
    }
    if (!CheckPosition(x, y, why)) return false;
    *lon = x;
    *lat = y;
    return true;
}

bool ParseClockTime(const std::string& s, int* hour, int* minute) {
    long long h = 0, m = 0;
    // The form is strictly HH:MM, so "7:05" fails on its length. The digit tests are needed
    // because ParseInteger accepts a sign and would read "+7:30" as half past seven. "23:59" is
    // the latest time taken.
    if (s.size() != 5 || s[2] != ':' || !std::isdigit(static_cast<unsigned char>(s[0])) ||
        !ParseInteger(s.substr(0, 2), 0, 23, &h) || !std::isdigit(static_cast<unsigned char>(s[3])) ||
        !ParseInteger(s.substr(3, 2), 0, 59, &m))
        return false;
    *hour = static_cast<int>(h);
    *minute = static_cast<int>(m);
    return true;
}

bool CheckInputFolder(const std::string& dir, std::string* why) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder is accepted.
    if (stat(dir.c_str(), &st) != 0) {
        *why = dir + ": no such folder";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = dir + ": not a folder";
        return false;
    }
    return true;
}

bool ReadScriptFile(const std::string& path, std::string* script, std::string* why) {
    if (!_tamor_vi::VReadWholeFile(path, script)) {
        *why = "cannot read the script: " + FailureText();
        return false;
    }
    // A file of nothing but blanks and line ends counts as empty too.
    if (script->find_first_not_of(" \t\r\n") == std::string::npos) {
        *why = path + ": the script is empty";
        return false;
    }
    return true;
}

bool CheckOutputFolder(const char* command, const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;  // made when it is needed
        // Other errors, such as a file standing where a parent folder should be, are reported at
        // once instead of when the folder is made.
        std::fprintf(stderr, "tamor-navi %s: %s: %s\n", command, dir.c_str(), std::strerror(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) return true;
    std::fprintf(stderr, "tamor-navi %s: %s: a %s, not a folder\n", command, dir.c_str(),
                 _tamor_vi::VFileKindText(st.st_mode));
    return false;
}

bool CheckHttpUrl(const std::string& url, std::string* hostPort, std::string* why) {
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0) {
        *why = url.find("://") != std::string::npos
                   ? "only plain http:// URLs can be reached (TLS is not supported): " + url
                   : "an URL is http://HOST[:PORT]/PATH (\"" + url + "\" has no http://)";
        return false;
    }
    const std::string rest = url.substr(scheme.size());
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t colon = authority.find(':');
    const std::string host = authority.substr(0, colon);
    // '@' is not among the allowed characters, so a URL with a user name before the host is
    // refused.
    if (host.empty() || host.size() > 63 ||
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") != std::string::npos) {
        *why = "the URL's host is missing or not a host name: " + url;
        return false;
    }
    if (colon != std::string::npos) {
        long long port = 0;
        // ParseInteger checks the range and refuses an empty port as in "HOST:"; the second test
        // refuses "+80", whose sign ParseInteger would accept.
        if (!ParseInteger(authority.substr(colon + 1), 1, 65535, &port) ||
            authority.substr(colon + 1).find_first_not_of("0123456789") != std::string::npos) {
            *why = "the URL's port must be a number from 1 to 65535: " + url;
            return false;
        }
    }
    if (hostPort) *hostPort = authority;
    return true;
}

int FinishOutput(int status, const char* command) {
    const std::string lost = qnavi::StoresNotKept();
    if (!lost.empty()) {
        // Commands and the command dispatcher both end through here: said
        // once.
        static bool said = false;
        if (!said)
            std::fprintf(stderr, "tamor-navi %s: the application's stores were not kept: %s\n", command, lost.c_str());
        said = true;
        // A command that has already failed keeps its own status; only success is turned into 1.
        if (status == 0) status = 1;
    }
    // Output can sit in the buffer until now, so a full disk may show only at this flush; ferror
    // catches a write that failed earlier. Either one gives 1, whatever the status was.
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (failed) {
        std::fprintf(stderr, "tamor-navi %s: writing the output failed\n", command);
        return 1;
    }
    return status;
}

Progress::Progress(const char* command, bool forced) : m_command(command) {
    m_terminal = isatty(2) == 1;
    // On a terminal messages are shown in any case; elsewhere only when forced, and then Say
    // writes one line each instead of rewriting a single one.
    m_enabled = forced || m_terminal;
}

void Progress::Say(const std::string& text) {
    if (!m_enabled) return;
    if (m_terminal) {
        // Goes back to the start of the line and clears it, then leaves it without a line break.
        // m_open remembers this, so that Done ends the line before other text follows.
        std::fprintf(stderr, "\r\x1b[Ktamor-navi %s: %s", m_command.c_str(), text.c_str());
        m_open = true;
    } else {
        std::fprintf(stderr, "tamor-navi %s: %s\n", m_command.c_str(), text.c_str());
    }
    std::fflush(stderr);
}

void Progress::Done() {
    if (m_open) std::fprintf(stderr, "\n");
    m_open = false;
}

void Progress::StartTicking(const std::string& text) {
    // A thread still running must be joined first: assigning to a joinable std::thread ends the
    // program. It also means no ticker reads m_stop while it is reset below without the lock.
    StopTicking();
    if (!m_enabled) return;
    m_stop = false;
    // Say takes no lock itself, so the caller should not use it again until StopTicking has
    // returned.
    Say(text);
    // The text is captured by value, since the thread can outlive the caller's string.
    m_ticker = std::thread([this, text] {
        std::unique_lock<std::mutex> g(m_mutex);
        for (int s = 1;; ++s) {
            // Returns true as soon as m_stop is set and false after a full second, so a stop does
            // not have to wait for the next tick.
            if (m_wake.wait_for(g, std::chrono::seconds(1), [this] { return m_stop; })) break;
            // The first second passes without a change; from the second on the text reads "... (2
            // s)", "... (3 s)" and so on.
            if (s >= 2) Say(text + " (" + std::to_string(s) + " s)");
        }
    });
}

void Progress::StopTicking() {
    if (!m_ticker.joinable()) return;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Set under the lock, so the change cannot fall between the ticker's check and its going
        // to sleep, where the wake-up would be lost.
        m_stop = true;
    }
    m_wake.notify_all();
    // Joined before Done, so that no tick is written after the line has been ended.
    m_ticker.join();
    Done();
}

}  // namespace tamor_cli
