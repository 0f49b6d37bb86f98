#pragma once
// A small, forgiving reader of XML-like markup in UTF-16: a tokenizer and a
// parser building a tree of elements, attributes, text and comments. It is
// how the library reads the gateway pages ("wml", "card") an HTTP response
// may carry instead of the data asked for. No validation, entities or
// namespaces: the parse stops quietly at the first thing it cannot place
// and returns what it has built.
//
// Nodes, the token buffer and the parser's element stack come from malloc.
#include "vi/vos/vbase/VString.h"

namespace _tamor_vi {

enum {
    VXML_ELEMENT = 0,
    VXML_TEXT = 1,       // also the value of an attribute
    VXML_ATTRIBUTE = 2,  // holds exactly one child: its value
    VXML_COMMENT = 3,    // comments and declarations
};

// One node. An element's children are its attributes, then its content.
struct tagVXmlNode {
    int type;
    CVString text;  // name, text content, attribute value or comment text
    tagVXmlNode* next;
    tagVXmlNode* child;
};

enum {
    VXML_TOKEN_END = 0,      // end of input, also an unterminated quoted value
    VXML_TOKEN_TEXT = 1,     // a text run outside a tag, a quoted value inside
    VXML_TOKEN_TAG = 2,      // "<" not followed by "!"
    VXML_TOKEN_CLOSE = 3,    // ">"
    VXML_TOKEN_EQUALS = 4,   // "="
    VXML_TOKEN_NAME = 5,     // inside a tag
    VXML_TOKEN_EMPTY = 6,    // "/>"
    VXML_TOKEN_PI_END = 7,   // "?>"
    VXML_TOKEN_COMMENT = 8,  // "<!--" .. "-->" or "<!" .. ">"
};

struct tagVXmlLexer {
    const unsigned short* text;  // zero-terminated input
    int pos;                     // next unit to read
    int line;                    // newlines passed
    int inTag;                   // 1 between a tag's "<" and its end
    int tokenType;
    unsigned short* token;  // the last token's text, zero-terminated
    int tokenCapacity;
    int tokenLength;
};

// The tree of text: its first top-level node (the others follow through
// next), or null when nothing was built. The caller frees it with VXmlFree.
tagVXmlNode* VXmlParse(const CVString& text);

// Frees node with its children and the rest of its sibling chain.
void VXmlFree(tagVXmlNode* node);

// 1 when node is not an element.
int VXmlIsNotElement(const tagVXmlNode* node);

// A new node of the type with the text, appended as the last child of
// attribute; null when attribute is null or memory is out.
tagVXmlNode* VXmlAddValue(tagVXmlNode* attribute, int type, const unsigned short* text);

// Reads the next token into the lexer (text, type) and returns its type. A
// lexer starts zeroed with its text set; its token buffer is the caller's to
// free.
int VXmlNextToken(tagVXmlLexer* lexer);

}  // namespace _tamor_vi
