#pragma once
// HTTP request objects: a GET or a POST (form fields, or multipart with file
// parts) that yields its exact wire bytes through GetSize and Read(offset),
// so that a connection slot can send it piece by piece. Request bodies are
// never assembled in memory: file parts are read from disk at the offset the
// slot asks for.
//
// The head, the form fields and the part heads go out as GBK bytes; every
// length is counted in those bytes, so non-ASCII text gives a correct
// Content-Length.
#include <string>

#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VMapStringToPtr.h"
#include "vi/vos/vbase/VMapStringToString.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_vi {

class CVHttpRequestBase {
public:
    CVHttpRequestBase();
    virtual ~CVHttpRequestBase();
    CVHttpRequestBase(const CVHttpRequestBase&) = delete;
    CVHttpRequestBase& operator=(const CVHttpRequestBase&) = delete;

    // Bytes of the whole request (head and body).
    virtual int GetSize() = 0;
    // Copies at most length bytes of the wire form from offset; the count, 0
    // at or past the end, -1 for bad arguments or an unreadable file part.
    virtual int Read(unsigned char* buffer, int offset, int length) = 0;
    // A copy of the request (VNew, n = 1; release with VDelete) with its
    // URL, headers and, for a POST, fields and parts; nothing computed.
    virtual CVHttpRequestBase* Clone() = 0;

    // Parses host, port and path and sets the standard headers. Only an
    // http:// URL with a host, and a port in 1-65535 when one is given (none
    // means 80), is taken: for anything else the host stays empty and the
    // port 0, so that no connection can be made, and the result is 0.
    int SetUrl(const CVString& url);
    // 1 for a URL that SetUrl takes.
    static int IsHttpUrl(const CVString& url);
    // 0 when the text holds CR or LF, which would end a header line early.
    static int IsHeaderText(const CVString& text);
    // Sets or replaces one header; a name or value that is not header text
    // is refused and the head keeps what it had.
    void AddHeader(const CVString& name, const CVString& value);
    int GetHeader(const CVString& name, CVString& value);

    CVString host;
    int port;
    CVString path;
    CVString method;
    CVMapStringToString headers;
    CVString text;  // the built head; empty until built
    int rangeInQuery;

protected:
    // Builds text (and its wire bytes) when it is empty.
    void BuildHead();
    void CopyBaseTo(CVHttpRequestBase* other) const;
    // Copies from the head's wire bytes; bytes copied.
    int ReadHead(unsigned char* buffer, int offset, int length);

    std::string headBytes;  // text as it goes on the wire
};

class CVHttpGet : public CVHttpRequestBase {
public:
    CVHttpGet();
    int GetSize() override;
    int Read(unsigned char* buffer, int offset, int length) override;
    CVHttpRequestBase* Clone() override;
};

// One file part of a multipart POST.
struct VHttpFilePart {
    int size;       // the file's length when the part was added
    void* data;     // always null for file parts
    CVString filePath;
    CVString contentType;
    CVString partHead;
    std::string partHeadBytes;
};

class CVHttpPost : public CVHttpRequestBase {
public:
    CVHttpPost();
    ~CVHttpPost() override;

    int GetSize() override;
    int Read(unsigned char* buffer, int offset, int length) override;
    CVHttpRequestBase* Clone() override;

    void AddParam(const CVString& name, const CVString& value);
    // Adds a part for a readable file; an unreadable file adds nothing.
    void AddFile(const CVString& name, const CVString& filePath, const CVString& contentType);
    // Sends these bytes as the whole body, as given: "Content-Length" and no
    // content type of its own; fields and file parts are then ignored.
    void SetRawBody(const std::string& bytes);

    static const char* Boundary();

    int bodyLength;  // -1 until computed
    CVMapStringToString fields;
    CVString fieldText;
    CVMapStringToPtr parts;  // field name to VHttpFilePart*

private:
    // Computes the body and sets "Content-Length"; 0 when the body is too
    // large to describe.
    int Prepare();
    void RemovePart(const CVString& name);
    void Invalidate();

    std::string fieldBytes;
    std::string closingBytes;
    std::string rawBody;
    bool raw = false;
};

}  // namespace _tamor_vi
