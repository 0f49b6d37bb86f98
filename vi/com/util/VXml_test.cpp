#include "vi/com/util/VXml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace _tamor_vi;

namespace {

const unsigned short* U(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

std::string XmlNarrow(const unsigned short* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(static_cast<char>(*s));
    return out;
}

std::string XmlNarrow(const CVString& s) { return XmlNarrow(s.GetBuffer()); }

// A tree in one line: element name{children}, @attr=value, "text", <!comment>.
std::string Dump(const tagVXmlNode* n) {
    std::string out;
    for (; n; n = n->next) {
        if (!out.empty()) out += " ";
        switch (n->type) {
            case VXML_ELEMENT:
                out += XmlNarrow(n->text);
                if (n->child) out += "{" + Dump(n->child) + "}";
                break;
            case VXML_ATTRIBUTE:
                out += "@" + XmlNarrow(n->text) + "=" + Dump(n->child);
                break;
            case VXML_TEXT:
                out += "\"" + XmlNarrow(n->text) + "\"";
                break;
            default:
                out += "<!" + XmlNarrow(n->text) + ">";
        }
    }
    return out;
}

struct Parsed {
    tagVXmlNode* root;
    explicit Parsed(const char16_t* text) : root(VXmlParse(CVString(U(text)))) {}
    ~Parsed() { VXmlFree(root); }
    std::string dump() const { return Dump(root); }
};

std::vector<std::pair<int, std::string>> Tokens(const char16_t* text, int* line = nullptr) {
    tagVXmlLexer lx{U(text), 0, 0, 0, 0, nullptr, 0, 0};
    std::vector<std::pair<int, std::string>> out;
    for (int guard = 0; guard < 1000; ++guard) {
        const int t = VXmlNextToken(&lx);
        out.emplace_back(t, XmlNarrow(lx.token));
        if (t == VXML_TOKEN_END) break;
    }
    if (line) *line = lx.line;
    std::free(lx.token);
    return out;
}

}  // namespace

TEST(VXml, TokensInsideAndOutsideTags) {
    using T = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(Tokens(u"<a href='x y'>  text run  </a>"), (T{{2, "<"},
                                                            {5, "a"},
                                                            {5, "href"},
                                                            {4, "="},
                                                            {1, "x y"},
                                                            {3, ">"},
                                                            {1, "text run  "},
                                                            {2, "<"},
                                                            {5, "/a"},
                                                            {3, ">"},
                                                            {0, ""}}));
    EXPECT_EQ(Tokens(u"<br/><?xml v=\"1\"?>"),
              (T{{2, "<"}, {5, "br"}, {6, ""}, {2, "<"}, {5, "?xml"}, {5, "v"}, {4, "="}, {1, "1"}, {7, ""}, {0, ""}}));
    // Comments and declarations anywhere, with their text between the marks.
    EXPECT_EQ(Tokens(u"<!-- a < b -->after<!DOCTYPE wml>"),
              (T{{8, " a < b "}, {1, "after"}, {8, "DOCTYPE wml"}, {0, ""}}));
    // Outside a tag "/", "=", ">" and quotes start text; inside, a lone "/"
    // or "<" starts a name.
    EXPECT_EQ(Tokens(u"=/>'q'<a / <b"), (T{{1, "=/>'q'"}, {2, "<"}, {5, "a"}, {5, "/"}, {5, "<b"}, {0, ""}}));
    // A quoted value running to the end is the end.
    EXPECT_EQ(Tokens(u"<a v=\"open"), (T{{2, "<"}, {5, "a"}, {5, "v"}, {4, "="}, {0, ""}}));
    EXPECT_EQ(Tokens(u"<a v=''>"), (T{{2, "<"}, {5, "a"}, {5, "v"}, {4, "="}, {1, ""}, {3, ">"}, {0, ""}}));
    // Unterminated comment: the rest of the input.
    EXPECT_EQ(Tokens(u"<!-- never closed"), (T{{8, " never closed"}, {0, ""}}));
    EXPECT_EQ(Tokens(u""), (T{{0, ""}}));
}

TEST(VXml, LongTokensAndLines) {
    std::u16string text = u"<p>";
    text += std::u16string(1000, u'x');
    text += u"\n</p>\n<!--\n\n-->";
    int line = 0;
    const auto tokens = Tokens(text.c_str(), &line);
    ASSERT_GE(tokens.size(), 4u);
    EXPECT_EQ(tokens[3].second, std::string(1000, 'x') + "\n");
    EXPECT_EQ(tokens.back().first, 0);
    EXPECT_EQ(line, 4);
}

TEST(VXml, DeclarationInstructionAndElement) {
    Parsed p(
        u"<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\">"
        u"<?xml version=\"1.0\"?>"
        u"<wml lang='en'><card id=c1 title=\"Gateway\"><p>Please wait</p><br/>more</card></wml>");
    EXPECT_EQ(p.dump(),
              "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\"> ?xml{@version=\"1.0\"} "
              "wml{@lang=\"en\" card{@id=\"c1\" @title=\"Gateway\" p{\"Please wait\"} br \"more\"}}");
    // The attribute node holds exactly its value.
    const tagVXmlNode* wml = p.root->next->next;
    ASSERT_NE(wml, nullptr);
    EXPECT_EQ(VXmlIsNotElement(wml), 0);
    EXPECT_EQ(VXmlIsNotElement(wml->child), 1);
    EXPECT_EQ(wml->child->type, VXML_ATTRIBUTE);
    ASSERT_NE(wml->child->child, nullptr);
    EXPECT_EQ(wml->child->child->type, VXML_TEXT);
    EXPECT_EQ(wml->child->child->next, nullptr);
}

TEST(VXml, ForgivingEndings) {
    const struct {
        const char16_t* text;
        const char* tree;
    } cases[] = {
        // Closing tags match whatever the capitals.
        {u"<Card><P>x</p></CARD>", "Card{P{\"x\"}}"},
        // Text between elements keeps its trailing blanks, not its leading.
        {u"<a>  one  </a><b> two</b>", "a{\"one  \"} b{\"two\"}"},
        // A comment is one node; what follows is read on.
        {u"<a><!-- c --> tail</a>", "a{<! c > \"tail\"}"},
        // A closing tag that does not match ends the parse; the tree stays.
        {u"<a><b>x</a>more", "a{b{\"x\"}}"},
        // An attribute without "=" and a value ends the parse.
        {u"<a><b flag>text</b></a>", "a{b}"},
        {u"<a><b k=>text</b></a>", "a{b}"},
        // A quoted value running to the end ends it too.
        {u"<a x=\"1\"><b y=\"open", "a{@x=\"1\" b}"},
        // Elements still open at the end stay.
        {u"<a><b>deep", "a{b{\"deep\"}}"},
        // "/>" at the top level ends the parse.
        {u"<a/><b/>", "a"},
        // Text inside a tag, "=" out of place, ">" with nothing open.
        {u"<a 'x'>", "a"},
        {u"<a>=</a>", "a{\"=\"}"},
        {u"text<a =>", "\"text\" a"},
        {u"><a/>", "\">\" a"},  // outside a tag ">" is text
        // A closing tag with nothing open, or not ended by ">".
        {u"</a>", ""},
        {u"<a></a x>", "a"},
        // "?>" only closes an instruction.
        {u"<a ?>", "a"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        Parsed p(c.text);
        EXPECT_EQ(p.dump(), c.tree) << XmlNarrow(U(c.text));
    }
}

TEST(VXml, AddValueAndFree) {
    tagVXmlNode* attr = VXmlParse(CVString(U(u"<a k='v'>")));
    ASSERT_NE(attr, nullptr);
    tagVXmlNode* k = attr->child;
    ASSERT_NE(k, nullptr);
    tagVXmlNode* extra = VXmlAddValue(k, VXML_TEXT, U(u"second"));
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(k->child->next, extra);
    EXPECT_EQ(VXmlAddValue(nullptr, VXML_TEXT, U(u"x")), nullptr);
    EXPECT_EQ(VXmlIsNotElement(nullptr), 1);
    VXmlFree(attr);
    VXmlFree(nullptr);
}

// Deep nesting is built and freed without recursion.
TEST(VXml, DeepNesting) {
    std::u16string text;
    for (int i = 0; i < 200000; ++i) text += u"<d>";
    text += u"core";
    tagVXmlNode* root = VXmlParse(CVString(U(text.c_str())));
    ASSERT_NE(root, nullptr);
    int depth = 0;
    const tagVXmlNode* n = root;
    for (; n && n->type == VXML_ELEMENT; n = n->child) ++depth;
    EXPECT_EQ(depth, 200000);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(XmlNarrow(n->text), "core");
    VXmlFree(root);
}
