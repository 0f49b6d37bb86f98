/*
 * Turns a small text drawing into nodes and links of a RegionBuilder. Reader does the parsing: it
 * finds the block of picture lines, collects the node characters, follows each line from node to
 * node, then applies the attribute lines below the picture. Each pass relies on the one before,
 * since tracing needs all nodes and attributes need all links. Draw runs the Reader to its end
 * before it touches the builder, so a faulty picture adds nothing to it, and then scales cells to
 * positions and keeps the indices for lookup by character.
 */
#include "testsupport/route/RoutePicture.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace tamor_test {
namespace {

// A step in rows and columns. Rows count downwards as in the text, so dr = 1 goes south.
struct Dir {
    int dr;
    int dc;
};

// Reading order of the directions out of a node: east, then clockwise.
const Dir kDirs[8] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// Lower-case letters are no nodes, which leaves 'v' free to be the arrow pointing down.
bool IsNode(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'); }

// Has to list the same characters as Carries: one missing here is reported as unknown, one missing
// there could never be followed.
bool IsLine(char ch) { return std::string("-|/\\<>^v+").find(ch) != std::string::npos; }

// Whether a line character can be crossed going in direction d.
bool Carries(char ch, Dir d) {
    switch (ch) {
        case '-':
        case '<':
        case '>':
            return d.dr == 0;
        case '|':
        case '^':
        case 'v':
            return d.dc == 0;
        case '/':
            // Up and right is {-1, 1}, down and left {1, -1}: the signs differ. For a backslash
            // they are equal. Straight directions have one zero and fail both tests.
            return d.dr == -d.dc;
        case '\\':
            return d.dr == d.dc;
        case '+':
            return true;
        default:
            return false;
    }
}

// The direction an arrow points; {0, 0} for other characters.
Dir ArrowOf(char ch) {
    switch (ch) {
        case '>':
            return {0, 1};
        case '<':
            return {0, -1};
        case '^':
            return {-1, 0};
        case 'v':
            return {1, 0};
        default:
            return {0, 0};
    }
}

// A character for a message: itself when it is printable ASCII, else its
// byte (a picture's columns count bytes).
std::string Shown(char ch) {
    // A plain char may be signed, and a byte above 0x7F would then give a negative index into
    // kHex. As unsigned, 0xE6 gives digits 14 and 6, shown as E6.
    const auto u = static_cast<unsigned char>(ch);
    if (u > 0x20 && u < 0x7F) return std::string("'") + ch + "'";
    static const char kHex[] = "0123456789ABCDEF";
    return std::string("byte 0x") + kHex[u >> 4] + kHex[u & 15];
}

// Zero-based row and column in the whole text. The ordering lets cells be kept in a std::set.
struct Cell {
    int r;
    int c;
    bool operator<(const Cell& o) const { return r != o.r ? r < o.r : c < o.c; }
};

// What an attribute line sets; unset, the `*` line's, then the builder's.
struct Attributes {
    std::optional<RoadClass> cls;
    std::optional<std::string> name;
    std::optional<int> speed;

    // Fills only what is still unset. Read calls it after the last attribute line, so the defaults
    // line may stand anywhere among the others.
    void Under(const Attributes& defaults) {
        if (!cls) cls = defaults.cls;
        if (!name) name = defaults.name;
        if (!speed) speed = defaults.speed;
    }
};

// A one-way link is driven from "from" to "to". The corners begin and end with the two nodes' own
// cells, with the bends between them.
struct DrawnLink {
    char from = 0;
    char to = 0;
    bool oneway = false;
    std::vector<Cell> corners;  // from .. to
    Cell first{0, 0};           // the first line cell, where it is reported
    Attributes own;
    int line = -1;  // its attribute line's, -1 for none

    void Reverse() {
        std::swap(from, to);
        std::reverse(corners.begin(), corners.end());
    }
};

class Reader {
public:
    Reader(const std::string& text, std::string* error) : error_(error) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) lines_.push_back(line);
    }

    // On failure the error text is set and the links may be half built, so they are to be used
    // only after true.
    bool Read() {
        if (!FindPicture()) return false;
        for (int r = top_; r < bottom_; ++r)
            for (int c = 0; c < static_cast<int>(lines_[static_cast<std::size_t>(r)].size()); ++c) {
                const char ch = At({r, c});
                if (ch == ' ' || IsLine(ch)) continue;
                if (!IsNode(ch)) return Fail({r, c}, "an unknown character " + Shown(ch));
                if (nodeCells_.count(ch)) return Fail({r, c}, std::string("node ") + ch + " drawn twice");
                nodeCells_[ch] = {r, c};
                nodeOrder_.push_back(ch);
            }
        // Nodes are taken in reading order, and the first to reach a line claims it. In A--B the
        // trace from A visits both cells, so B finds its side visited and makes no second link.
        // Nodes drawn side by side get no link, because a link needs at least one line cell.
        for (char n : nodeOrder_)
            for (Dir d : kDirs) {
                const Cell start = nodeCells_[n];
                const Cell next{start.r + d.dr, start.c + d.dc};
                if (!Carries(At(next), d) || visited_.count(next)) continue;
                if (!Trace(n, d)) return false;
            }
        // What no trace visited touches no node in a usable direction, such as a closed ring of
        // line characters or a stray branch.
        for (int r = top_; r < bottom_; ++r)
            for (int c = 0; c < static_cast<int>(lines_[static_cast<std::size_t>(r)].size()); ++c)
                if (IsLine(At({r, c})) && !visited_.count({r, c})) return Fail({r, c}, "a line between no nodes");
        for (int r = bottom_; r < static_cast<int>(lines_.size()); ++r)
            if (!ReadAttributes(r)) return false;
        for (DrawnLink& l : links_) l.own.Under(defaults_);
        // The links named by attribute lines first, in their lines' order.
        std::stable_sort(links_.begin(), links_.end(), [](const DrawnLink& a, const DrawnLink& b) {
            // Links without an attribute line get INT_MAX and go last; being stable, the sort
            // leaves them in tracing order. Draw adds links in this order, so it decides their
            // indices in the model.
            return (a.line < 0 ? INT_MAX : a.line) < (b.line < 0 ? INT_MAX : b.line);
        });
        return true;
    }

    const std::vector<char>& NodeOrder() const { return nodeOrder_; }
    const std::vector<DrawnLink>& Links() const { return links_; }
    Cell NodeCell(char n) const { return nodeCells_.at(n); }

private:
    static bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r") == std::string::npos; }

    // The picture is the first run of non-blank lines, kept as the half-open range top_ to
    // bottom_. A blank line therefore ends it, and everything below is read as attribute lines.
    bool FindPicture() {
        top_ = 0;
        while (top_ < static_cast<int>(lines_.size()) && Blank(lines_[static_cast<std::size_t>(top_)])) ++top_;
        bottom_ = top_;
        while (bottom_ < static_cast<int>(lines_.size()) && !Blank(lines_[static_cast<std::size_t>(bottom_)]))
            ++bottom_;
        if (top_ == bottom_) return Fail({0, 0}, "no picture");
        return true;
    }

    // Cells outside the picture read as spaces, so callers can look at any neighbour without
    // checking bounds and rows may differ in length. The limit at bottom_ also keeps a trace from
    // running into the attribute text.
    char At(Cell p) const {
        if (p.r < top_ || p.r >= bottom_ || p.c < 0) return ' ';
        const std::string& l = lines_[static_cast<std::size_t>(p.r)];
        return p.c < static_cast<int>(l.size()) ? l[static_cast<std::size_t>(p.c)] : ' ';
    }

    // Returns false so that callers can report and leave in one statement. Positions are shown
    // counting from one.
    bool Fail(Cell p, const std::string& what) {
        *error_ = "row " + std::to_string(p.r + 1) + ", column " + std::to_string(p.c + 1) + ": " + what;
        return false;
    }

    // Follows the line leaving node n in direction d to the node it ends at.
    bool Trace(char n, Dir d) {
        DrawnLink link;
        link.from = n;
        link.corners.push_back(nodeCells_[n]);
        Cell p{nodeCells_[n].r + d.dr, nodeCells_[n].c + d.dc};
        link.first = p;
        int arrow = 0;  // +1 along the trace, -1 against it
        for (;;) {
            // A visited cell is not entered again, so the loop ends. It also means a cell belongs
            // to one link: a second line cannot run through a '+' that is already used.
            visited_.insert(p);
            const Dir a = ArrowOf(At(p));
            if (a.dr != 0 || a.dc != 0) {
                // Carries has let the trace onto this cell, so an arrow lies on the axis of d and
                // points either with it or against it. At a bend, d is still the direction of
                // arrival.
                const int along = (a.dr == d.dr && a.dc == d.dc) ? 1 : -1;
                if (arrow != 0 && along != arrow) return Fail(p, "arrows pointing against each other");
                arrow = along;
            }
            const Cell straight{p.r + d.dr, p.c + d.dc};
            if (IsNode(At(straight))) {
                link.to = At(straight);
                break;
            }
            // Going straight on comes before turning, so a line passing a side branch does not
            // count as forking.
            if (Carries(At(straight), d) && !visited_.count(straight)) {
                p = straight;
                continue;
            }
            // A corner: the one neighbour that goes on at 45 or 90 degrees.
            int found = 0;
            Dir turn{0, 0};
            for (Dir t : kDirs) {
                // Straight on was tried above, and a negative dot product means a turn sharper
                // than 90 degrees. Going east, {0, 1}, the direction {1, 1} gives 1 and {1, 0}
                // gives 0, both allowed; {1, -1} gives -1 and is skipped.
                if ((t.dr == d.dr && t.dc == d.dc) || t.dr * d.dr + t.dc * d.dc < 0) continue;
                const Cell q{p.r + t.dr, p.c + t.dc};
                // Only the next cell is asked whether it carries the new direction, not the one
                // turned on, so a '-' can bend into a backslash without a '+' between them.
                if (IsNode(At(q)) || (Carries(At(q), t) && !visited_.count(q))) {
                    ++found;
                    turn = t;
                }
            }
            if (found == 0) return Fail(p, "a line that ends in nothing");
            if (found > 1) return Fail(p, "a line that forks");
            link.corners.push_back(p);
            d = turn;
            const Cell q{p.r + d.dr, p.c + d.dc};
            if (IsNode(At(q))) {
                link.to = At(q);
                break;
            }
            p = q;
        }
        link.corners.push_back(nodeCells_[link.to]);
        if (link.to == link.from) return Fail(link.first, std::string("a link from ") + n + " to itself");
        // A pair of nodes has at most one link, in either direction, because attribute lines and
        // RoutePicture::Link name a link by its two ends alone.
        for (const DrawnLink& l : links_)
            if ((l.from == link.from && l.to == link.to) || (l.from == link.to && l.to == link.from))
                return Fail(link.first, std::string("a second link between ") + link.from + " and " + link.to);
        link.oneway = arrow != 0;
        // In A-<-B the trace from A meets the arrow head on, so the link is turned to run from B
        // to A. A link without arrows keeps the tracing direction for now.
        if (arrow < 0) link.Reverse();
        links_.push_back(link);
        return true;
    }

    // The first word picks the target, either "*" or a link such as A-B, and the following words
    // set its attributes. A line with no words is accepted and does nothing.
    bool ReadAttributes(int r) {
        std::string line = lines_[static_cast<std::size_t>(r)];
        const std::size_t hash = line.find('#');
        // Everything from '#' on is dropped wherever it stands, so a name cannot contain one, nor
        // a space, since words end there.
        if (hash != std::string::npos) line.resize(hash);
        std::size_t pos = 0;
        // Null until the first word is read. It may point into links_ because that vector no
        // longer grows or moves while attributes are read.
        Attributes* set = nullptr;
        while (true) {
            pos = line.find_first_not_of(" \t\r", pos);
            if (pos == std::string::npos) break;
            std::size_t end = line.find_first_of(" \t\r", pos);
            if (end == std::string::npos) end = line.size();
            const std::string word = line.substr(pos, end - pos);
            const Cell at{r, static_cast<int>(pos)};
            if (!set && word == "*") {
                if (defaultsSeen_) return Fail(at, "a second `*` line");
                defaultsSeen_ = true;
                set = &defaults_;
            } else if (!set) {
                DrawnLink* link = nullptr;
                if (word.size() != 3 || word[1] != '-' || !nodeCells_.count(word[0]) || !nodeCells_.count(word[2]))
                    return Fail(at, "not a link of the picture: \"" + word + "\"");
                for (DrawnLink& l : links_)
                    if ((l.from == word[0] && l.to == word[2]) || (l.from == word[2] && l.to == word[0])) link = &l;
                if (!link) return Fail(at, "no link between " + word.substr(0, 1) + " and " + word.substr(2));
                if (link->line >= 0) return Fail(at, "a second attribute line for " + word);
                link->line = r;
                // A two-way link takes the direction it is written in: B-A makes it run from B to
                // A. For a one-way link the arrow decides, and either spelling finds it.
                if (!link->oneway && link->from != word[0]) link->Reverse();
                set = &link->own;
            } else if (word.rfind("class=", 0) == 0) {
                const std::string v = word.substr(6);
                bool known = false;
                // Tries each value from 0 up to Roundabout, so a road class placed after it in the
                // enum would not be recognised.
                for (int k = 0; k <= static_cast<int>(RoadClass::Roundabout); ++k)
                    if (v == tamor_datagen::RoadClassName(static_cast<RoadClass>(k))) {
                        set->cls = static_cast<RoadClass>(k);
                        known = true;
                    }
                if (!known) return Fail(at, "an unknown road class \"" + v + "\"");
            } else if (word.rfind("name=", 0) == 0 && word.size() > 5) {
                set->name = word.substr(5);
            } else if (word.rfind("speed=", 0) == 0) {
                const std::string v = word.substr(6);
                // At most three digits, so atoi cannot overflow and the result lies between 0 and
                // 999.
                if (v.empty() || v.size() > 3 || v.find_first_not_of("0123456789") != std::string::npos)
                    return Fail(at, "not a speed in km/h: \"" + v + "\"");
                set->speed = std::atoi(v.c_str());
            } else {
                return Fail(at, "an unknown word \"" + word + "\"");
            }
            pos = end;
        }
        return true;
    }

    std::vector<std::string> lines_;
    std::string* error_;
    int top_ = 0;
    int bottom_ = 0;
    std::map<char, Cell> nodeCells_;
    std::vector<char> nodeOrder_;
    // Line cells already claimed by a trace; node cells are never entered here.
    std::set<Cell> visited_;
    std::vector<DrawnLink> links_;
    Attributes defaults_;
    bool defaultsSeen_ = false;
};

}  // namespace

// Clears the earlier result first, so after a failure Node and Link return -1 for every name. The
// builder is only added to, never emptied.
bool RoutePicture::Draw(const std::string& text, RegionBuilder* builder, const RoutePictureScale& scale) {
    error_.clear();
    nodes_.clear();
    links_.clear();
    Reader reader(text, &error_);
    if (!reader.Read()) return false;
    // The origin comes from the nodes alone, so a bend drawn further west or south than all of
    // them gets a position below x0 or y0.
    int west = INT_MAX, south = INT_MIN;
    for (char n : reader.NodeOrder()) {
        west = std::min(west, reader.NodeCell(n).c);
        south = std::max(south, reader.NodeCell(n).r);
    }
    auto place = [&](Cell p) {
        // Rows grow downwards but y grows northwards, hence south - p.r. With west = 2 and south =
        // 4, the cell in row 1, column 5 lies three columns east and three rows north of x0, y0.
        return Pt{scale.x0 + (p.c - west) * scale.column, scale.y0 + (south - p.r) * scale.row};
    };
    for (char n : reader.NodeOrder()) {
        const Pt p = place(reader.NodeCell(n));
        nodes_[n] = builder->Node(p.x, p.y);
    }
    for (const DrawnLink& l : reader.Links()) {
        std::vector<Pt> mid;
        // The first and last corners are the nodes themselves, whose positions the builder's Link
        // adds on its own.
        for (std::size_t i = 1; i + 1 < l.corners.size(); ++i) mid.push_back(place(l.corners[i]));
        const int k = builder->Link(nodes_[l.from], nodes_[l.to], l.own.cls.value_or(RoadClass::CityMinor), l.oneway,
                                    l.own.name.value_or(""), mid);
        // The builder has already set the limit from the road class, so a drawn speed must be
        // written afterwards to replace it.
        if (l.own.speed) builder->Model().links[static_cast<std::size_t>(k)].speedLimit = *l.own.speed;
        // The smaller character goes first, the same way as in the lookup, so a link is found
        // whichever end is named first.
        links_[{std::min(l.from, l.to), std::max(l.from, l.to)}] = k;
    }
    return true;
}

int RoutePicture::Node(char name) const {
    auto it = nodes_.find(name);
    return it == nodes_.end() ? -1 : it->second;
}

int RoutePicture::Link(char a, char b) const {
    auto it = links_.find({std::min(a, b), std::max(a, b)});
    return it == links_.end() ? -1 : it->second;
}

}  // namespace tamor_test
