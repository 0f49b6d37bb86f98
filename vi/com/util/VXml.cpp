// Markup tokenizer and tree builder.
#include "vi/com/util/VXml.h"

#include <cstdlib>
#include <new>

namespace _tamor_vi {

namespace {

bool IsBlank(unsigned short c) { return c == ' ' || (c >= 9 && c <= 13); }

bool IsNameUnit(unsigned short c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
}

// The token buffer: 10 units at first, doubled on each growth. False when
// memory is out.
bool Grow(tagVXmlLexer* lx) {
    const int cap = lx->token ? lx->tokenCapacity * 2 : 10;
    void* grown = std::realloc(lx->token, sizeof(unsigned short) * static_cast<size_t>(cap));
    if (!grown) return false;
    lx->token = static_cast<unsigned short*>(grown);
    lx->tokenCapacity = cap;
    return true;
}

// Appends a unit to the token, growing the buffer when the length reaches
// capacity - 2.
bool Push(tagVXmlLexer* lx, unsigned short c) {
    if (lx->tokenLength >= lx->tokenCapacity - 2 && !Grow(lx)) return false;
    lx->token[lx->tokenLength++] = c;
    lx->token[lx->tokenLength] = 0;
    return true;
}

unsigned short At(const tagVXmlLexer* lx, int offset) {
    // Never look past the terminating zero.
    for (int i = 0; i < offset; ++i)
        if (!lx->text[lx->pos + i]) return 0;
    return lx->text[lx->pos + offset];
}

// Consumes one unit (never the terminating zero), counting newlines.
unsigned short Take(tagVXmlLexer* lx) {
    const unsigned short c = lx->text[lx->pos];
    if (!c) return 0;
    if (c == '\n') ++lx->line;
    ++lx->pos;
    return c;
}

bool Follows(const tagVXmlLexer* lx, const char* s) {
    for (int i = 0; s[i]; ++i)
        if (At(lx, i) != static_cast<unsigned char>(s[i])) return false;
    return true;
}

int Finish(tagVXmlLexer* lx, int type) {
    lx->tokenType = type;
    return type;
}

// Collects units into the token up to the terminator (not included), which
// is skipped; up to the end of input when it never comes.
bool CollectUntil(tagVXmlLexer* lx, const char* terminator) {
    while (lx->text[lx->pos] && !Follows(lx, terminator))
        if (!Push(lx, Take(lx))) return false;
    for (int i = 0; terminator[i] && lx->text[lx->pos]; ++i) Take(lx);
    return true;
}

tagVXmlNode* NewNode(int type, const unsigned short* text) {
    void* mem = std::malloc(sizeof(tagVXmlNode));
    if (!mem) return nullptr;
    tagVXmlNode* node = new (mem) tagVXmlNode{type, CVString(text), nullptr, nullptr};
    return node;
}

void FreeOne(tagVXmlNode* node) {
    node->~tagVXmlNode();
    std::free(node);
}

// An open element with its last child, so that appending costs nothing.
struct Open {
    tagVXmlNode* element;
    tagVXmlNode* lastChild;
};

class Builder {
public:
    ~Builder() { std::free(stack_); }

    // Appends to the element on top of the stack, or to the top level.
    void Append(tagVXmlNode* node) {
        if (depth_ > 0) {
            Open& top = stack_[depth_ - 1];
            if (top.lastChild)
                top.lastChild->next = node;
            else
                top.element->child = node;
            top.lastChild = node;
        } else {
            if (lastTop_)
                lastTop_->next = node;
            else
                first_ = node;
            lastTop_ = node;
        }
    }

    // The stack grows by half its size, at least 10 entries: steps of a
    // fixed size would make deeply nested pages cost quadratic copying.
    bool Push(tagVXmlNode* element) {
        if (depth_ == capacity_) {
            const int cap = capacity_ + (capacity_ / 2 > 10 ? capacity_ / 2 : 10);
            void* grown = std::realloc(stack_, sizeof(Open) * static_cast<size_t>(cap));
            if (!grown) return false;
            stack_ = static_cast<Open*>(grown);
            capacity_ = cap;
        }
        stack_[depth_++] = Open{element, nullptr};
        return true;
    }

    void Pop() { --depth_; }
    int depth() const { return depth_; }
    tagVXmlNode* top() const { return stack_[depth_ - 1].element; }
    tagVXmlNode* first() const { return first_; }

private:
    Open* stack_ = nullptr;
    int depth_ = 0;
    int capacity_ = 0;
    tagVXmlNode* first_ = nullptr;
    tagVXmlNode* lastTop_ = nullptr;
};

}  // namespace

int VXmlNextToken(tagVXmlLexer* lx) {
    if (!lx || !lx->text) return VXML_TOKEN_END;
    if (!lx->token && !Grow(lx)) return Finish(lx, VXML_TOKEN_END);
    lx->tokenLength = 0;
    lx->token[0] = 0;
    while (IsBlank(lx->text[lx->pos])) Take(lx);

    const unsigned short c = lx->text[lx->pos];
    if (!c) return Finish(lx, VXML_TOKEN_END);

    if (c == '<') {
        if (Follows(lx, "<!--")) {
            for (int i = 0; i < 4; ++i) Take(lx);
            if (!CollectUntil(lx, "-->")) return Finish(lx, VXML_TOKEN_END);
            return Finish(lx, VXML_TOKEN_COMMENT);
        }
        if (At(lx, 1) == '!') {
            Take(lx);
            Take(lx);
            if (!CollectUntil(lx, ">")) return Finish(lx, VXML_TOKEN_END);
            return Finish(lx, VXML_TOKEN_COMMENT);
        }
        if (!lx->inTag) {
            Take(lx);
            lx->inTag = 1;
            if (!Push(lx, c)) return Finish(lx, VXML_TOKEN_END);
            return Finish(lx, VXML_TOKEN_TAG);
        }
        // Inside a tag a "<" starts a name, below.
    } else if (lx->inTag) {
        const unsigned short n = At(lx, 1);
        if ((c == '/' || c == '?') && n == '>') {
            Take(lx);
            Take(lx);
            lx->inTag = 0;
            return Finish(lx, c == '/' ? VXML_TOKEN_EMPTY : VXML_TOKEN_PI_END);
        }
        if (c == '>' || c == '=') {
            Take(lx);
            if (!Push(lx, c)) return Finish(lx, VXML_TOKEN_END);
            if (c == '>') {
                lx->inTag = 0;
                return Finish(lx, VXML_TOKEN_CLOSE);
            }
            return Finish(lx, VXML_TOKEN_EQUALS);
        }
        if (c == '"' || c == '\'') {
            Take(lx);
            while (lx->text[lx->pos] && lx->text[lx->pos] != c)
                if (!Push(lx, Take(lx))) return Finish(lx, VXML_TOKEN_END);
            if (!lx->text[lx->pos]) {  // unterminated: the end
                lx->tokenLength = 0;
                lx->token[0] = 0;
                return Finish(lx, VXML_TOKEN_END);
            }
            Take(lx);
            return Finish(lx, VXML_TOKEN_TEXT);
        }
    } else {
        // A text run up to the next "<" or the end.
        while (lx->text[lx->pos] && lx->text[lx->pos] != '<')
            if (!Push(lx, Take(lx))) return Finish(lx, VXML_TOKEN_END);
        return Finish(lx, VXML_TOKEN_TEXT);
    }

    // A name: the first unit, then letters, digits and "-.:_".
    if (!Push(lx, Take(lx))) return Finish(lx, VXML_TOKEN_END);
    while (IsNameUnit(lx->text[lx->pos]))
        if (!Push(lx, Take(lx))) return Finish(lx, VXML_TOKEN_END);
    return Finish(lx, VXML_TOKEN_NAME);
}

tagVXmlNode* VXmlAddValue(tagVXmlNode* attribute, int type, const unsigned short* text) {
    if (!attribute) return nullptr;
    tagVXmlNode* node = NewNode(type, text);
    if (!node) return nullptr;
    tagVXmlNode** link = &attribute->child;
    while (*link) link = &(*link)->next;
    *link = node;
    return node;
}

int VXmlIsNotElement(const tagVXmlNode* node) { return (!node || node->type != VXML_ELEMENT) ? 1 : 0; }

void VXmlFree(tagVXmlNode* node) {
    // Without recursion, so that deeply nested pages cannot exhaust the
    // stack: children are spliced in front of the rest of the chain.
    while (node) {
        if (node->child) {
            tagVXmlNode* last = node->child;
            while (last->next) last = last->next;
            last->next = node->next;
            node->next = node->child;
            node->child = nullptr;
        }
        tagVXmlNode* next = node->next;
        FreeOne(node);
        node = next;
    }
}

tagVXmlNode* VXmlParse(const CVString& text) {
    if (text.IsEmpty()) return nullptr;
    tagVXmlLexer lx{text.GetBuffer(), 0, 0, 0, VXML_TOKEN_END, nullptr, 0, 0};
    Builder tree;

    for (bool more = true; more;) {
        switch (VXmlNextToken(&lx)) {
            case VXML_TOKEN_TEXT: {
                if (lx.inTag) {
                    more = false;
                    break;
                }
                tagVXmlNode* node = NewNode(VXML_TEXT, lx.token);
                if (!node) {
                    more = false;
                    break;
                }
                tree.Append(node);
                break;
            }
            case VXML_TOKEN_TAG: {
                if (VXmlNextToken(&lx) != VXML_TOKEN_NAME) {
                    more = false;
                    break;
                }
                if (lx.token[0] != '/') {
                    tagVXmlNode* element = NewNode(VXML_ELEMENT, lx.token);
                    if (!element) {
                        more = false;
                        break;
                    }
                    tree.Append(element);
                    if (!tree.Push(element)) more = false;
                    break;
                }
                // A closing tag must name the open element (any capitals)
                // and end right away.
                if (tree.depth() == 0 || vwcsicmp(lx.token + 1, tree.top()->text.GetBuffer()) != 0 ||
                    VXmlNextToken(&lx) != VXML_TOKEN_CLOSE) {
                    more = false;
                    break;
                }
                tree.Pop();
                break;
            }
            case VXML_TOKEN_CLOSE:
                if (tree.depth() == 0) more = false;
                break;
            case VXML_TOKEN_NAME: {
                // An attribute: name, "=", then a quoted value or a name. One
                // without its value is not kept.
                tagVXmlNode* attribute = NewNode(VXML_ATTRIBUTE, lx.token);
                if (!attribute) {
                    more = false;
                    break;
                }
                const int eq = VXmlNextToken(&lx);
                const int value = eq == VXML_TOKEN_EQUALS ? VXmlNextToken(&lx) : VXML_TOKEN_END;
                if ((value != VXML_TOKEN_TEXT && value != VXML_TOKEN_NAME) ||
                    !VXmlAddValue(attribute, VXML_TEXT, lx.token)) {
                    VXmlFree(attribute);
                    more = false;
                    break;
                }
                tree.Append(attribute);
                break;
            }
            case VXML_TOKEN_EMPTY:
                if (tree.depth() == 0) {
                    more = false;
                    break;
                }
                tree.Pop();
                if (tree.depth() == 0) more = false;
                break;
            case VXML_TOKEN_PI_END:
                if (tree.depth() == 0 || tree.top()->text.GetAt(0) != '?') {
                    more = false;
                    break;
                }
                tree.Pop();
                break;
            case VXML_TOKEN_COMMENT: {
                tagVXmlNode* node = NewNode(VXML_COMMENT, lx.token);
                if (!node) {
                    more = false;
                    break;
                }
                tree.Append(node);
                break;
            }
            default:  // end of input, or "=" out of place
                more = false;
                break;
        }
    }
    std::free(lx.token);
    return tree.first();
}

}  // namespace _tamor_vi
