#pragma once
// A small web view for documents of the application package: a subset of
// HTML (paragraphs, headings h1 to h3, lists, bold, links, line breaks,
// pictures, the common entities; UTF-8) laid out top to bottom at the
// view's width and scrolled. Scripts, styles and other tags are dropped
// (the text inside unknown tags is kept). Pictures are read from the base
// folder and may not leave it. A tapped link goes to shouldStartLoad with
// the link-clicked type; when that allows it, a relative .html link inside
// the base folder is shown in the view, anything else is left to the hook.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

namespace tamor_platform {

class WebView : public ScrollView {
    TAMOR_UI_CLASS(WebView, ScrollView)
public:
    enum class NavigationType { LinkClicked, Other };

    // One piece of a laid-out line, or a picture.
    struct Piece {
        std::string text;  // empty for a picture
        Rect frame;        // in the document
        double size = 15;
        bool bold = false;
        Color color;
        std::string href;
        ImageRef image;
    };
    // A block of the document: its inline runs before layout.
    struct Run {
        std::string text;
        bool bold = false;
        std::string href;
        std::string image;  // a picture's source
    };
    struct Block {
        int heading = 0;     // 1 to 3, 0 for body text
        std::string bullet;  // "• " or "3. " for list items
        std::vector<Run> runs;
    };
    // The blocks of a document (exposed for tests and fuzzing).
    static std::vector<Block> Parse(const std::string& html);

    explicit WebView(const Rect& frame = {});
    // baseFolder: where relative pictures and links resolve (with or
    // without a final "/").
    void LoadHTMLString(const std::string& html, const std::string& baseFolder);
    const std::string& baseFolder() const { return base_; }

    // Asked before a load; false stops it. Unset allows.
    std::function<bool(WebView&, const std::string& url, NavigationType)> shouldStartLoad;
    std::function<void(WebView&)> didFinishLoad;

    // The document's text, blocks on lines of their own.
    std::string DocumentText() const;
    const std::vector<Piece>& pieces() const { return pieces_; }
    // Taps the link at a document point, as a finger would; false when none is there.
    bool TapLinkAt(Point documentPoint);
    // A relative reference inside the base folder as a file path; empty
    // for an absolute one, a scheme, or one that leaves the folder.
    std::string ResolveInBase(const std::string& ref) const;

protected:
    void LayoutSubviews() override;

private:
    class Document;
    void Relayout();
    std::string base_;
    std::vector<Block> blocks_;
    std::vector<Piece> pieces_;
    std::shared_ptr<Document> document_;
    double laidOutWidth_ = -1;
};

}  // namespace tamor_platform
