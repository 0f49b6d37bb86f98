// `tamor-navi coord`: converts positions between the coordinate systems
// "wgs84ll", "gcj02ll", "wz09ll" and "wz09mc", one pair from the command line
// or one pair per line from standard input.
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

// A whole-text decimal number; false for anything else (and for nan, inf).
bool ParseNumber(const std::string& s, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Two numbers separated by blanks and/or one comma.
bool ParsePair(std::string line, double* x, double* y) {
    for (char& c : line)
        if (c == ',' || c == '\t' || c == '\r') c = ' ';
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string::npos) break;
        std::size_t end = line.find(' ', start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        pos = end == std::string::npos ? line.size() : end;
    }
    return fields.size() == 2 && ParseNumber(fields[0], x) && ParseNumber(fields[1], y);
}

void PrintPair(double x, double y) { std::printf("%.17g %.17g\n", x, y); }

int Usage(const char* why) {
    std::fprintf(stderr, "tamor-navi coord: %s\n", why);
    std::fprintf(stderr, "usage: tamor-navi coord --from TYPE --to TYPE [LON LAT | -]\n"
                         "types: wgs84ll gcj02ll wz09ll wz09mc; without LON LAT (or with -) pairs are read\n"
                         "from standard input, one per line\n");
    return 2;
}

int RunCoord(const std::vector<std::string>& args) {
    std::string from, to;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--from" || a == "--to") {
            if (i + 1 >= args.size()) return Usage("missing type after an option");
            (a == "--from" ? from : to) = args[++i];
        } else if (a.rfind("--from=", 0) == 0) {
            from = a.substr(7);
        } else if (a.rfind("--to=", 0) == 0) {
            to = a.substr(5);
        } else {
            rest.push_back(a);
        }
    }
    if (from.empty() || to.empty()) return Usage("--from and --to are required");
    if (navi::NE_IsCoordTypeValid(from.c_str()) != 0) return Usage(("unknown type '" + from + "'").c_str());
    if (navi::NE_IsCoordTypeValid(to.c_str()) != 0) return Usage(("unknown type '" + to + "'").c_str());

    if (rest.size() == 2) {
        double x, y, ox, oy;
        if (!ParseNumber(rest[0], &x) || !ParseNumber(rest[1], &y)) return Usage("LON and LAT must be numbers");
        if (navi::NE_CoordTransform(from.c_str(), to.c_str(), x, y, &ox, &oy) != 0) {
            std::fprintf(stderr, "tamor-navi coord: %s %s cannot be converted from %s to %s\n", rest[0].c_str(),
                         rest[1].c_str(), from.c_str(), to.c_str());
            return 1;
        }
        PrintPair(ox, oy);
        return 0;
    }
    if (!(rest.empty() || (rest.size() == 1 && rest[0] == "-"))) return Usage("expected LON LAT, or - for standard input");

    // Batch: one output line per input pair, so that the lines stay aligned;
    // a pair that fails prints "nan nan" and is reported on standard error.
    int failures = 0;
    std::string line;
    long lineNo = 0;
    while (std::getline(std::cin, line)) {
        ++lineNo;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        double x, y, ox, oy;
        if (!ParsePair(line, &x, &y)) {
            std::fprintf(stderr, "tamor-navi coord: line %ld: expected LON LAT\n", lineNo);
            std::printf("%s\n", "nan nan");
            ++failures;
        } else if (navi::NE_CoordTransform(from.c_str(), to.c_str(), x, y, &ox, &oy) != 0) {
            std::fprintf(stderr, "tamor-navi coord: line %ld: cannot be converted from %s to %s\n", lineNo, from.c_str(),
                         to.c_str());
            std::printf("%s\n", "nan nan");
            ++failures;
        } else {
            PrintPair(ox, oy);
        }
    }
    return failures ? 1 : 0;
}

}  // namespace

static TamorCommand coordCmd("coord", "coord --from TYPE --to TYPE [LON LAT | -]",
                             "convert positions between wgs84ll, gcj02ll, wz09ll and wz09mc", RunCoord);

}  // namespace tamor_cli
