/*
 * Turns a small set of HTML into drawn text and pictures in a scroll view. Parse makes blocks of
 * styled runs, Relayout breaks them into positioned pieces for the current width, and the inner
 * document view draws those pieces and passes taps back to TapLinkAt. The blocks outlive a layout,
 * so a new width needs only Relayout, while a new page replaces them and then lays out again.
 * Pictures and links both go through ResolveInBase, which depends on the folder set by
 * LoadHTMLString.
 */
#include "platform/ui/WebView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/plist/Plist.h"
#include "platform/ui/Canvas.h"

namespace tamor_platform {

namespace {

constexpr double kMargin = 10;
constexpr double kBodySize = 15;
constexpr double kIndent = 14;
const Color kTextColor = Color::Rgb(51, 51, 51);
const Color kLinkColor = Color::Rgb(26, 95, 180);

// Changes single bytes and so keeps the length, which lets callers use offsets found in the
// lowered copy on the original. The unsigned cast is needed because tolower is undefined for
// negative values.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A character reference's code point; one that names no character is U+FFFD.
void AppendReference(std::string& out, unsigned long cp) {
    const bool character = cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    tamor_platform::AppendUtf8(&out, character ? static_cast<uint32_t>(cp) : 0xFFFD);
}

// Text between tags: entities decoded, runs of white space as one space.
std::string DecodeText(const std::string& s) {
    std::string out;
    bool space = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            // A run of white space is only noted here and written before the next character or at
            // the end. A run at either edge thus survives as one space, which keeps words on both
            // sides of a tag apart.
            space = true;
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        if (c != '&') {
            out += c;
            continue;
        }
        const size_t semi = s.find(';', i);
        // With no semicolon within ten bytes the ampersand is plain text. The longest code point
        // still fits: in "&#x10FFFF;" the semicolon is nine bytes on.
        if (semi == std::string::npos || semi - i > 10) {
            out += c;
            continue;
        }
        const std::string name = s.substr(i + 1, semi - i - 1);
        static const std::pair<const char*, const char*> named[] = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
        bool done = false;
        for (const auto& n : named)
            if (name == n.first) {
                out += n.second;
                done = true;
            }
        if (!done && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits = name.substr(hex ? 2 : 1);
            char* end = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // All the digits must be consumed, so "&#12x;" stays literal. A number too large for
            // strtoul comes back as its maximum and ends up as U+FFFD.
            if (!digits.empty() && end && *end == '\0') {
                AppendReference(out, cp);
                done = true;
            }
        }
        if (!done) {
            out += c;
            continue;
        }
        // The loop's own increment then steps past the semicolon. A reference that was not decoded
        // skips this, so its remaining characters follow as ordinary text.
        i = semi;
    }
    if (space) out += ' ';
    return out;
}

// The value of an attribute in a tag's text ("a href='x'"), empty when absent.
std::string Attribute(const std::string& tag, const std::string& name) {
    // The name is sought in the lowered copy, so callers must pass it in lower case; the value is
    // cut from the original and keeps its case.
    const std::string low = Lower(tag);
    size_t at = 0;
    while ((at = low.find(name, at)) != std::string::npos) {
        // White space must come before the name, so looking for "href" does not stop at
        // "data-href".
        const bool startOk = at > 0 && (low[at - 1] == ' ' || low[at - 1] == '\t' || low[at - 1] == '\n');
        size_t i = at + name.size();
        while (i < low.size() && low[i] == ' ') ++i;
        if (!startOk || i >= low.size() || low[i] != '=') {
            at += name.size();
            continue;
        }
        ++i;
        while (i < low.size() && low[i] == ' ') ++i;
        if (i >= tag.size()) return {};
        const char q = tag[i];
        if (q == '"' || q == '\'') {
            const size_t end = tag.find(q, i + 1);
            return DecodeText(tag.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
        }
        size_t end = i;
        while (end < tag.size() && tag[end] != ' ' && tag[end] != '>' && tag[end] != '/') ++end;
        return DecodeText(tag.substr(i, end - i));
    }
    return {};
}

// Takes the length from a UTF-8 lead byte: 0x41 gives 1, 0xE5 gives 3. The text may end sooner, so
// the caller must limit the result to the bytes left.
size_t CharLength(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

}  // namespace

std::vector<WebView::Block> WebView::Parse(const std::string& html) {
    std::vector<Block> blocks;
    Block cur;
    // Both are nesting depths: text inside <b><strong> stays bold until both are closed. A stray
    // closing tag cannot take them below zero.
    int bold = 0, skip = 0;
    std::string href;
    std::vector<int> lists;  // 0 bulleted, else the next number
    auto flush = [&] {
        // A block of spaces only is no block.
        bool any = false;
        for (const Run& r : cur.runs)
            if (!r.image.empty() || r.text.find_first_not_of(' ') != std::string::npos) any = true;
        if (any) {
            // Leading space of the block goes.
            if (!cur.runs.empty() && cur.runs.front().image.empty()) {
                std::string& t = cur.runs.front().text;
                t.erase(0, t.find_first_not_of(' '));
            }
            blocks.push_back(cur);
        }
        // Reset even when the block was dropped, or its heading level or bullet would pass to the
        // next one. Bold and href live outside the block and carry on across it.
        cur = Block();
    };
    auto add = [&](const std::string& text) {
        if (text.empty() || skip) return;
        // Text of the same style joins the last run, so "a<span>b</span>" gives one run "ab". A
        // picture always ends a run.
        if (!cur.runs.empty() && cur.runs.back().image.empty() && cur.runs.back().bold == (bold > 0) &&
            cur.runs.back().href == href)
            cur.runs.back().text += text;
        else
            cur.runs.push_back(Run{text, bold > 0, href, {}});
    };
    size_t i = 0;
    while (i < html.size()) {
        const size_t lt = html.find('<', i);
        add(DecodeText(html.substr(i, lt == std::string::npos ? std::string::npos : lt - i)));
        if (lt == std::string::npos) break;
        if (html.compare(lt, 4, "<!--") == 0) {
            const size_t end = html.find("-->", lt + 4);
            // A comment that is never closed swallows the rest of the document.
            i = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        const size_t gt = html.find('>', lt);
        if (gt == std::string::npos) break;
        const std::string tag = html.substr(lt + 1, gt - lt - 1);
        i = gt + 1;
        const bool closing = !tag.empty() && tag[0] == '/';
        std::string name = Lower(tag.substr(closing ? 1 : 0));
        // Cutting at a slash as well as white space makes "br/" and "br /" both read as "br".
        name = name.substr(0, name.find_first_of(" \t\n/"));
        if (name == "script" || name == "style" || name == "head" || name == "title") {
            // Head and title nest: <head><title> counts to 2, and text is kept again only once
            // both have closed.
            skip = std::max(0, skip + (closing ? -1 : 1));
            continue;
        }
        if (name == "p" || name == "div" || name == "ul" || name == "ol" || name == "li" ||
            (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')) {
            // Opening and closing tags both end the current block, so loose text between two
            // paragraphs becomes a plain block of its own.
            flush();
            if (name == "ul" || name == "ol") {
                if (!closing)
                    lists.push_back(name == "ol" ? 1 : 0);
                else if (!lists.empty())
                    lists.pop_back();
            } else if (!closing && name == "li") {
                if (lists.empty() || lists.back() == 0)
                    cur.bullet = "• ";
                else
                    cur.bullet = std::to_string(lists.back()++) + ". ";
            } else if (!closing && name[0] == 'h' && name.size() == 2) {
                // Levels 4 to 6 are shown as level 3.
                cur.heading = std::min(3, name[1] - '0');
            }
        } else if (name == "br") {
            // Added directly, since DecodeText would turn the newline into a space. Relayout
            // starts a new line at it.
            add("\n");
        } else if (name == "b" || name == "strong") {
            bold = std::max(0, bold + (closing ? -1 : 1));
        } else if (name == "a") {
            // Stays in force for the runs and pictures that follow until the closing tag; an
            // anchor without an href clears it.
            href = closing ? std::string() : Attribute(tag, "href");
        } else if (name == "img" && !closing && !skip) {
            cur.runs.push_back(Run{{}, false, href, Attribute(tag, "src")});
        }
    }
    flush();
    return blocks;
}

// Draws the laid-out pieces and hands taps to the web view.
class WebView::Document : public View {
    TAMOR_UI_CLASS(Document, View)
public:
    explicit Document(WebView* owner) : owner_(owner) {}
    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override {
        for (const Piece& p : owner_->pieces_) {
            if (p.image) {
                c.DrawImage(*p.image, p.frame);
                continue;
            }
            // Some room beyond the measured width, so the piece never wraps again.
            const Rect r(p.frame.x(), p.frame.y(), p.frame.width() + p.size, p.frame.height());
            c.DrawText(p.text, "", p.size, p.color, r);
            // Bold is the same text drawn again 0.6 to the right. Its advance does not change, so
            // Relayout can measure bold and plain text alike.
            if (p.bold) c.DrawText(p.text, "", p.size, p.color, Rect(r.x() + 0.6, r.y(), r.width(), r.height()));
            if (!p.href.empty())
                c.StrokeLine({p.frame.x(), p.frame.maxY() - 1}, {p.frame.maxX(), p.frame.maxY() - 1}, 1, p.color);
        }
    }
    void TouchesEnded(const std::vector<Touch>& t) override {
        // A drag of the page ends in the scroll view; only a tap follows a link.
        const bool dragged = owner_->dragging();
        View::TouchesEnded(t);
        if (!dragged && !t.empty()) owner_->TapLinkAt(t.front().LocationIn(this));
    }
    std::string VisibleText() const override { return owner_->DocumentText(); }

private:
    // A plain pointer, because the web view owns this view through a shared_ptr and a shared one
    // back would form a cycle.
    WebView* owner_;
};

WebView::WebView(const Rect& frame) : ScrollView(frame) {
    document_ = std::make_shared<Document>(this);
    AddSubview(document_);
}

void WebView::LoadHTMLString(const std::string& html, const std::string& baseFolder) {
    // A refusal leaves the old page, its base folder and its scroll position untouched.
    if (shouldStartLoad && !shouldStartLoad(*this, "about:blank", NavigationType::Other)) return;
    base_ = baseFolder;
    if (!base_.empty() && base_.back() != '/') base_ += '/';
    blocks_ = Parse(html);
    laidOutWidth_ = -1;
    Relayout();
    SetContentOffset({0, 0});
    if (didFinishLoad) didFinishLoad(*this);
}

std::string WebView::ResolveInBase(const std::string& ref) const {
    // A colon anywhere refuses the reference, not just one after a scheme. Without a base folder
    // nothing resolves.
    if (ref.empty() || ref[0] == '/' || ref.find(':') != std::string::npos || base_.empty()) return {};
    // Lexically: every ".." must stay inside the folder.
    std::vector<std::string> parts;
    std::stringstream ss(ref.substr(0, ref.find_first_of("?#")));
    std::string part;
    while (std::getline(ss, part, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // For "a/../../b" the first ".." removes "a", and the second finds nothing left to
            // remove, so the whole reference is refused.
            if (parts.empty()) return {};
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) return {};
    std::string path = base_;
    for (size_t k = 0; k < parts.size(); ++k) path += (k ? "/" : "") + parts[k];
    return path;
}

bool WebView::TapLinkAt(Point p) {
    for (const Piece& piece : pieces_) {
        if (piece.href.empty() || !piece.frame.Contains(p)) continue;
        // A copy, because the hook may load another page and Relayout clears the pieces, which
        // would leave a reference dangling.
        const std::string href = piece.href;
        // True means that a link was hit, not that it was opened; a refused or unreadable one
        // gives true as well.
        if (shouldStartLoad && !shouldStartLoad(*this, href, NavigationType::LinkClicked)) return true;
        const std::string path = ResolveInBase(href);
        const std::string low = Lower(path);
        // The size check also keeps the subtraction from wrapping on an unresolved, empty path.
        // Only the test ignores case; the file is opened by its path as written.
        if (path.size() > 5 && low.compare(low.size() - 5, 5, ".html") == 0) {
            std::ifstream in(path, std::ios::binary);
            if (in) {
                std::ostringstream text;
                text << in.rdbuf();
                blocks_ = Parse(text.str());
                laidOutWidth_ = -1;
                Relayout();
                SetContentOffset({0, 0});
                if (didFinishLoad) didFinishLoad(*this);
            }
        }
        return true;
    }
    return false;
}

std::string WebView::DocumentText() const {
    std::string out;
    for (const Block& b : blocks_) {
        if (!out.empty()) out += '\n';
        out += b.bullet;
        for (const Run& r : b.runs) out += r.text;
    }
    return out;
}

void WebView::LayoutSubviews() {
    // Only the width affects line breaks, so scrolling or a new height keeps the pieces.
    if (bounds().width() != laidOutWidth_) Relayout();
}

void WebView::Relayout() {
    const double width = bounds().width();
    // Recorded before the frame and content size change below, so a layout pass they cause finds
    // this width already done.
    laidOutWidth_ = width;
    pieces_.clear();
    double y = kMargin;
    for (const Block& b : blocks_) {
        const double size = b.heading == 1 ? 22 : b.heading == 2 ? 19 : b.heading == 3 ? 17 : kBodySize;
        const double left = kMargin + (b.bullet.empty() ? 0 : kIndent);
        const double right = width - kMargin;
        // One measured character sets the height for the whole block, keeping its text lines even:
        // a height of 18 gives 22.5, rounded up to 23.
        const double lineH = std::ceil(MeasureText("国", "", size).height * 1.25);
        double x = left, lineTop = y, lineHeight = lineH;
        if (!b.bullet.empty()) {
            Piece bullet;
            bullet.text = b.bullet;
            bullet.size = size;
            bullet.color = kTextColor;
            const double w = MeasureText(b.bullet, "", size).width;
            // The bullet ends where the text begins, so wrapped lines align with the first line's
            // text and not with the bullet.
            bullet.frame = Rect(left - w, y, w, lineH);
            pieces_.push_back(bullet);
        }
        auto newLine = [&] {
            lineTop += lineHeight;
            lineHeight = lineH;
            x = left;
        };
        for (const Run& r : b.runs) {
            if (!r.image.empty()) {
                Piece pic;
                const std::string path = ResolveInBase(r.image);
                if (!path.empty()) pic.image = Image::FromFile(path, 2);
                // A picture that does not resolve or load takes no room.
                if (!pic.image) continue;
                Size s = pic.image->size();
                // Shrinks to the line and keeps the proportions: at a view width of 320, body text
                // has 300, so a 400 by 200 picture becomes 300 by 150.
                if (s.width > right - left) s = {right - left, s.height * (right - left) / std::max(1.0, s.width)};
                if (x > left && x + s.width > right) newLine();
                pic.frame = Rect(x, lineTop, s.width, s.height);
                pic.href = r.href;
                // The line grows with its tallest picture, so the next one starts below it;
                // newLine then returns to the text height.
                lineHeight = std::max(lineHeight, s.height);
                x += s.width;
                pieces_.push_back(pic);
                continue;
            }
            Piece piece;
            auto flushPiece = [&] {
                if (piece.text.empty()) return;
                pieces_.push_back(piece);
            };
            auto start = [&] {
                piece = Piece();
                piece.size = size;
                piece.bold = r.bold || b.heading > 0;
                piece.color = r.href.empty() ? kTextColor : kLinkColor;
                piece.href = r.href;
                piece.frame = Rect(x, lineTop, 0, lineH);
            };
            start();
            for (size_t i = 0; i < r.text.size();) {
                // Limited to the bytes left, so a character cut off at the end of the run is not
                // counted past it.
                const size_t n = std::min(CharLength(static_cast<unsigned char>(r.text[i])), r.text.size() - i);
                const std::string ch = r.text.substr(i, n);
                i += n;
                if (ch == "\n") {
                    flushPiece();
                    newLine();
                    start();
                    continue;
                }
                // A space at the start of a line is dropped.
                if (ch == " " && x == left) continue;
                const double w = MeasureText(ch, "", size).width;
                // A break may fall between any two characters. One wider than the whole line is
                // still placed when it comes first, as a new line would give it no more room.
                if (x + w > right && x > left) {
                    flushPiece();
                    newLine();
                    start();
                    // The space that caused the break is dropped, or the new line would begin with
                    // it.
                    if (ch == " ") continue;
                }
                piece.text += ch;
                piece.frame = Rect(piece.frame.x(), lineTop, piece.frame.width() + w, lineH);
                x += w;
            }
            flushPiece();
        }
        y = lineTop + lineHeight + (b.heading ? 10 : 8);
    }
    const double h = y + kMargin;
    document_->SetFrame(Rect(0, 0, width, h));
    SetContentSize({width, h});
    // Asked for explicitly, since the pieces may differ while the frame stays the same.
    document_->SetNeedsDisplay();
}

}  // namespace tamor_platform
