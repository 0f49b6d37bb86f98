// `tamor-navi coord`: converts positions between the coordinate systems
// "wgs84ll", "gcj02ll", "wz09ll" and "wz09mc", one pair from the command line
// or one pair per line from standard input.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "engine/guidance/util/CoordTransform.h"

namespace tamor_cli {

namespace {

const char* const kTypes[] = {"wgs84ll", "gcj02ll", "wz09ll", "wz09mc"};

bool KnownType(const std::string& t) {
    for (const char* k : kTypes)
        if (t == k) return true;
    return false;
}

// Two numbers separated by blanks and/or one comma.
bool ParsePair(std::string line, std::vector<std::string>* fields) {
    for (char& c : line)
        if (c == ',' || c == '\t' || c == '\r') c = ' ';
    fields->clear();
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string::npos) break;
        std::size_t end = line.find(' ', start);
        fields->push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        pos = end == std::string::npos ? line.size() : end;
    }
    return fields->size() == 2;
}

// A pair in the source type: degrees within range for the "ll" types,
// any finite metres for "wz09mc".
bool ParseSource(const std::string& type, const std::vector<std::string>& words, double* x, double* y,
                 std::string* why) {
    if (type != "wz09mc") return ParsePositionWords(words, x, y, why);
    if (words.size() != 2 || !ParseNumber(words[0], x) || !ParseNumber(words[1], y)) {
        *why = "a wz09mc position is X Y in metres";
        return false;
    }
    return true;
}

// The shortest decimal that reads back as the same double (39.9, not
// 39.899999999999999).
std::string Shortest(double v) {
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

void PrintPair(double x, double y) { std::printf("%s %s\n", Shortest(x).c_str(), Shortest(y).c_str()); }

OptionSpec CoordSpec() {
    OptionSpec s("coord", "convert positions between wgs84ll, gcj02ll, wz09ll and wz09mc");
    s.Value("from", "TYPE", "the type of the given positions: wgs84ll, gcj02ll, wz09ll or wz09mc")
        .Value("to", "TYPE", "the type to convert to (same names)")
        .Positional("[LON LAT | LON,LAT | -]",
                    {"LON LAT  one position (degrees; X Y in metres for wz09mc)",
                     "-        or nothing: one position per line from standard input, one line out per line in"});
    return s;
}

int RunCoord(const Args& a) {
    const OptionSpec spec = CoordSpec();
    const std::string from = a.Get("from"), to = a.Get("to");
    if (from.empty() || to.empty()) return UsageError(spec, "--from and --to are required");
    if (!KnownType(from)) return UsageError(spec, "unknown type '" + from + "'");
    if (!KnownType(to)) return UsageError(spec, "unknown type '" + to + "'");
    const std::vector<std::string>& rest = a.Positional();

    if (!rest.empty() && !(rest.size() == 1 && rest[0] == "-")) {
        double x, y, ox, oy;
        std::string why;
        if (!ParseSource(from, rest, &x, &y, &why)) return UsageError(spec, why);
        if (navi::NE_CoordTransform(from.c_str(), to.c_str(), x, y, &ox, &oy) != 0) {
            std::fprintf(stderr, "tamor-navi coord: %.17g %.17g cannot be converted from %s to %s\n", x, y,
                         from.c_str(), to.c_str());
            return 1;
        }
        PrintPair(ox, oy);
        return 0;
    }

    // Batch: one output line per input line, so that the lines stay aligned;
    // a blank line gives a blank line, a pair that fails prints "nan nan" and
    // is reported on standard error.
    int failures = 0;
    std::string line;
    long lineNo = 0;
    std::vector<std::string> fields;
    while (std::getline(std::cin, line)) {
        ++lineNo;
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            std::printf("\n");  // a blank line for a blank line
            continue;
        }
        double x, y, ox, oy;
        std::string why;
        if (!ParsePair(line, &fields) || !ParseSource(from, fields, &x, &y, &why)) {
            std::fprintf(stderr, "tamor-navi coord: line %ld: %s\n", lineNo,
                         why.empty() ? "expected LON LAT" : why.c_str());
            std::printf("%s\n", "nan nan");
            ++failures;
        } else if (navi::NE_CoordTransform(from.c_str(), to.c_str(), x, y, &ox, &oy) != 0) {
            std::fprintf(stderr, "tamor-navi coord: line %ld: cannot be converted from %s to %s\n", lineNo,
                         from.c_str(), to.c_str());
            std::printf("%s\n", "nan nan");
            ++failures;
        } else {
            PrintPair(ox, oy);
        }
    }
    return failures ? 1 : 0;
}

}  // namespace

static TamorCommand coordCmd("coord", CoordSpec, RunCoord);

}  // namespace tamor_cli
