#pragma once
// The options of a subcommand, declared once: the parser (cxxopts), the
// help text, the usage line of the top-level help and the usage errors all
// come from the declaration. Every value is taken as text and checked by
// the parsers below, so that every command refuses the same things alike.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tamor_cli {

class OptionSpec {
public:
    // command as typed after tamor-navi ("route", "routedata gen").
    OptionSpec(std::string command, std::string summary);

    // names as "d,data" or "json"; meta is the value's placeholder ("DIR").
    OptionSpec& Value(const std::string& names, const std::string& meta, const std::string& help);
    OptionSpec& Flag(const std::string& names, const std::string& help);
    // The words after the options in the usage line ("DIR [LON LAT]") and
    // what they are, one help line each.
    OptionSpec& Positional(const std::string& usage, const std::vector<std::string>& lines = {});
    // Text printed after the option lines.
    OptionSpec& Notes(const std::string& text);

    const std::string& command() const { return m_command; }
    const std::string& summary() const { return m_summary; }
    std::string UsageLine() const;  // "tamor-navi route [OPTION...] ..."
    std::string Help() const;       // usage, one line per option, notes

    struct Decl {
        std::string names, meta, help;
        bool takesValue = false;
    };
    const std::vector<Decl>& decls() const { return m_decls; }

private:
    std::string m_command, m_summary, m_positional, m_notes;
    std::vector<std::string> m_positionalLines;
    std::vector<Decl> m_decls;
};

class Args {
public:
    bool Has(const std::string& name) const { return m_values.count(name) > 0; }
    // The last value given (empty when not given).
    std::string Get(const std::string& name) const;
    // Every value given, in order (for options that may repeat).
    std::vector<std::string> All(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return m_positional; }
    // Every option given, as {long name, value}, in command-line order (for
    // commands whose options are items of a list, such as voice compose).
    const std::vector<std::pair<std::string, std::string>>& Ordered() const { return m_ordered; }

private:
    friend int ParseArgs(const OptionSpec&, const std::vector<std::string>&, Args*);
    std::map<std::string, std::vector<std::string>> m_values;  // by long name
    std::vector<std::pair<std::string, std::string>> m_ordered;
    std::vector<std::string> m_positional;
};

// Parses args: -1 when out holds them; 0 after printing the help (-h,
// --help) to standard output; 2 after printing a usage error.
int ParseArgs(const OptionSpec& spec, const std::vector<std::string>& args, Args* out);
// Prints "tamor-navi COMMAND: why", the usage line and where help is; 2.
int UsageError(const OptionSpec& spec, const std::string& why);

// ---- values, checked alike by every command ----

// A decimal number, the whole text (no hex, inf or nan).
bool ParseNumber(const std::string& s, double* out);
// A whole decimal number within [min, max]; false for anything that does
// not fit instead of wrapping.
bool ParseInteger(const std::string& s, long long min, long long max, long long* out);
// --seed of the generated region: a whole number from 0 to 2^63 - 1, 1
// when not given. -1 when seed holds it, else the usage error (2).
int SeedOption(const OptionSpec& spec, const Args& a, uint64_t* seed);
// --size (tiny when not given) and --seed of a command that generates a
// region. -1 when both are good, else the usage error (2).
int RegionOption(const OptionSpec& spec, const Args& a, std::string* size, uint64_t* seed);
// The one folder a command takes as its argument: -1 when exactly one is
// given and its name is not empty, else the usage error (2).
int FolderArgument(const OptionSpec& spec, const Args& a, std::string* folder);
// An input folder must be there: a command reads it and never creates it.
// False with why ("DIR: no such folder", "DIR: not a folder").
bool CheckInputFolder(const std::string& dir, std::string* why);
// The script of --script FILE, read whole; false with why when it cannot
// be read ("cannot read the script: PATH: REASON") or holds nothing but
// blanks ("PATH: the script is empty"): a run of no steps is no run.
bool ReadScriptFile(const std::string& path, std::string* script, std::string* why);
// A folder a command writes into (made when missing) that is there as
// something else (a file, a FIFO, a device), or that cannot be reached (a
// symbolic-link loop, a file on its way), is said before any work, with
// the command's name: false after printing why.
bool CheckOutputFolder(const char* command, const std::string& dir);
// A position "LON,LAT" in degrees: finite, |LON| <= 180, |LAT| <= 90. why
// says what is wrong.
bool ParsePosition(const std::string& s, double* lon, double* lat, std::string* why);
// The same from the positional form: "LON LAT" (two words) or "LON,LAT".
bool ParsePositionWords(const std::vector<std::string>& words, double* lon, double* lat, std::string* why);
// An URL the engine's HTTP client can reach: "http://HOST[:PORT][/PATH]"
// with a host name or IPv4 address and a port of 1 to 65535 (none means
// 80). hostPort (may be null) gets "HOST[:PORT]"; why says what is wrong.
bool CheckHttpUrl(const std::string& url, std::string* hostPort, std::string* why);
// "HH:MM", 00:00 to 23:59.
bool ParseClockTime(const std::string& s, int* hour, int* minute);

// ---- output and progress ----

// Flushes standard output and tells whether everything written reached it;
// commands end with `return FinishOutput(status, "route")`: 1 when writing
// failed (a full disk, a closed pipe), else status. A store of the Library
// folder whose last save failed (the user's settings lost) is said here,
// once, and fails the command too.
int FinishOutput(int status, const char* command);

// Progress lines on standard error for work that takes more than a second
// or two: shown when standard error is a terminal, or when asked for
// (--progress); quiet otherwise.
class Progress {
public:
    Progress(const char* command, bool forced);
    bool enabled() const { return m_enabled; }
    // One line "COMMAND: text" (a terminal gets it overwritten in place).
    void Say(const std::string& text);
    // Ends the line on a terminal.
    void Done();
    // For work that may take long: "text" at once, then "text (N s)" every
    // second from the second second on, until StopTicking.
    void StartTicking(const std::string& text);
    void StopTicking();
    ~Progress() { StopTicking(); }

private:
    std::string m_command;
    bool m_enabled = false, m_terminal = false, m_open = false;
    std::thread m_ticker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

}  // namespace tamor_cli
